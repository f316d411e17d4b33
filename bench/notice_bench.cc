// Pushed gateway notices delivered to a sink, against a bare two-thread
// ping-pong of as many round trips.
//
// notice_to_host_sink: the phone-manager object with its real engine, logged
// in at the gateway peer; the peer pushes heartbeat notices (sequence 000)
// and each one reaches the host's event sink on the host's single-threaded
// apartment as EventHeartBeat, carried there while the dispatcher waits.
// (Heartbeats are the notices the object delivers with no feature linked; the
// engine also answers each one.)
// notice_to_callback: the session engine alone; the peer pushes
// received-SMS notices (OP_CLICKTOSMS_RECV_NOTI) and each one reaches the
// feature raise hook, a plain callback on the dispatcher thread.
//
// Each round pushes ZAV_NOTICE_COUNT notices (default 20000) as fast as the
// socket takes them and stops the clock at the last delivery. No targets: the
// figures show the throughput behind event_to_host and heartbeat.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>

#include "automation/zav_adi_object.h"
#include "bench/harness.h"
#include "bench/logged_in_host.h"
#include "bench/ping_pong.h"
#include "platform/base/scratch_dir.h"
#include "platform/com/com.h"
#include "protocol/codes.h"
#include "session/fixtures/null_session_callbacks.h"
#include "session/zav_adi_session.h"
#include "sim/gateway/gateway_peer.h"
#include "sim/web/loopback.h"

namespace {

using namespace vonaril;
using namespace std::chrono_literals;
using plat::com::ComPtr;

constexpr DISPID kEvLogin = 0x65, kEvHeartBeat = 0x6a;

long NoticeCount() {
  const char* v = std::getenv("ZAV_NOTICE_COUNT");
  const long n = v ? std::atol(v) : 0;
  return n > 0 ? n : 20000;
}

// Counts deliveries and lets one thread wait for a number of them.
class Counter {
 public:
  void Add() {
    std::lock_guard<std::mutex> lock(mu_);
    ++n_;
    if (n_ >= want_) cv_.notify_all();
  }
  bool WaitFor(long n, std::chrono::milliseconds t) {
    std::unique_lock<std::mutex> lock(mu_);
    want_ = n;
    return cv_.wait_for(lock, t, [&] { return n_ >= n; });
  }
  long Value() {
    std::lock_guard<std::mutex> lock(mu_);
    return n_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  long n_ = 0;
  long want_ = 1;
};

// Pushes n copies of packet and waits for n deliveries; the seconds taken.
double PushAndWait(sim::GatewayPeer& peer, const std::string& packet, long n, Counter& delivered,
                   long before) {
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < n; ++i) {
    if (peer.PushRaw(packet) != 1) return -1;
  }
  if (!delivered.WaitFor(before + n, 60s)) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// ---- Through the object to the host's sink ------------------------------------

class CountingSink final : public plat::com::ComObject<CountingSink, IDispatch> {
 public:
  CountingSink() : ComObject(nullptr) {}
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*,
                                   EXCEPINFO*, UINT*) override {
    if (id == kEvHeartBeat) {
      beats.Add();
    } else if (id == kEvLogin && params && params->cArgs > 0) {
      loginResult.set_value(params->rgvarg[params->cArgs - 1].lVal);  // nResult
    }
    return S_OK;
  }
  Counter beats;
  std::promise<LONG> loginResult;
};

void NoticeToHostSink() {
  plat::ScratchDir scratch;  // before any thread: it sets the environment
  auto sink = ComPtr<CountingSink>::Adopt(new CountingSink);
  std::future<LONG> loggedIn = sink->loginResult.get_future();
  zavbench::LoggedInHost host(sink.get());
  sim::GatewayPeer& peer = host.Peer();

  const long n = NoticeCount();
  zavbench::Check(loggedIn.wait_for(5s) == std::future_status::ready && loggedIn.get() == 0,
                  "login failed");
  const std::string beat = sim::HeartbeatPacket();
  zavbench::CompareSeconds(
      "notice_to_host_sink", "-",
      [&] { return zavbench::SecondsOf([&] { zavbench::PingPong(n); }); },
      [&] {
        const double s = PushAndWait(peer, beat, n, sink->beats, sink->beats.Value());
        zavbench::Check(s > 0, "notices were lost");
        peer.ClearPackets();  // the peer recorded every heartbeat answer
        return s;
      });
}

// ---- The engine alone, to a callback ------------------------------------------

class LoginSink final : public fixtures::NullSessionCallbacks {
 public:
  void Event_Login(const std::string&, int r, int, const std::string&, const std::string&,
                   std::span<const UserPosRow>) override {
    if (r == 0) loggedIn.Add();
  }
  Counter loggedIn;
};

void NoticeToCallbackSink() {
  plat::ScratchDir scratch;
  const std::string address = sim::PerProcessLoopback(1);
  sim::GatewayPeer peer(address);
  zavbench::ScriptGateway(peer);
  zavbench::Check(peer.Start(), "gateway peer did not start");
  LoginSink sink;
  Counter notices;
  SessionOptions o;
  o.readSettingsFile = false;
  o.settings.serviceHost = address;
  o.settings.fallbackGateway = address;
  CZavAdiSession engine(sink, std::move(o));
  FeatureHooks hooks;
  hooks.raise = [&](const DispatchedMessage& m, const std::string&) {
    if (m.op == OP_CLICKTOSMS_RECV_NOTI) notices.Add();
  };
  engine.SetFeatureHooks(std::move(hooks));
  const LoginParams p = zavbench::FixtureLogin();
  int detail = 0;
  zavbench::Check(engine.Login(p, &detail) == 0 && sink.loggedIn.WaitFor(1, 5s), "login failed");
  const std::string notice = sim::BuildPacket(OP_CLICKTOSMS_RECV_NOTI, 0,
                                              {{TAG_RESULT, "0"},
                                               {TAG_POSITION_CODE, "11"},
                                               {TAG_RECV_SMS_ID, "9001"},
                                               {TAG_SEND_TIME, "20240305143015"},
                                               {TAG_SEND_PHONE, "01099998888"},
                                               {TAG_RECV_PHONE, "07011110001"},
                                               {TAG_MESSAGE, "meeting moved to three"}});
  const long n = NoticeCount();
  zavbench::CompareSeconds(
      "notice_to_callback", "-",
      [&] { return zavbench::SecondsOf([&] { zavbench::PingPong(n); }); },
      [&] {
        const double s = PushAndWait(peer, notice, n, notices, notices.Value());
        zavbench::Check(s > 0, "notices were lost");
        return s;
      });
}

}  // namespace

int main() {
  NoticeToHostSink();
  NoticeToCallbackSink();
}
