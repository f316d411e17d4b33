// Heartbeat answer latency: the gateway peer sends a heartbeat to a logged-in
// session engine and waits until it has received the ten-byte answer, against
// a bare loopback TCP echo of the same bytes measured in the same run. The
// ratio is reported as the counter "ratio_to_echo".
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/base/scratch_dir.h"
#include "protocol/codes.h"
#include "session/zav_adi_session.h"
#include "sim/gateway/gateway_peer.h"
#include "sim/web/loopback.h"

namespace {

using namespace vonaril;
using namespace std::chrono_literals;

double g_echoNs = 0;

bool ReadExact(int fd, char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t r = ::recv(fd, p, n, 0);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

bool WriteAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

// The baseline: one thread reads the heartbeat and writes the answer back,
// nothing else in between.
void BM_LoopbackEcho(benchmark::State& state) {
  const std::string beat = sim::HeartbeatPacket();
  const std::string answer = kHeartbeatAnswer;
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  inet_pton(AF_INET, sim::PerProcessLoopback(2).c_str(), &sa.sin_addr);
  socklen_t len = sizeof sa;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
    state.SkipWithError("cannot listen on loopback");
    ::close(listener);
    return;
  }
  std::thread echo([&] {
    const int fd = ::accept(listener, nullptr, nullptr);
    std::string buf(beat.size(), '\0');
    while (fd >= 0 && ReadExact(fd, buf.data(), buf.size()) &&
           WriteAll(fd, answer.data(), answer.size())) {
    }
    if (fd >= 0) ::close(fd);
  });
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (::connect(client, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    state.SkipWithError("cannot connect on loopback");
  } else {
    char got[16];
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
      if (!WriteAll(client, beat.data(), beat.size()) || !ReadExact(client, got, answer.size())) {
        state.SkipWithError("echo failed");
        break;
      }
    }
    const double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    if (state.iterations() > 0) g_echoNs = ns / static_cast<double>(state.iterations());
  }
  ::shutdown(client, SHUT_RDWR);
  ::close(client);
  ::shutdown(listener, SHUT_RDWR);
  echo.join();
  ::close(listener);
}
BENCHMARK(BM_LoopbackEcho)->UseRealTime();

// Session events go nowhere; only the login result is waited for.
class LoginSink final : public ISessionCallbacks {
 public:
  void Event_Login(const std::string&, int r, int, const std::string&, const std::string&,
                   std::span<const UserPosRow>) override {
    std::lock_guard<std::mutex> lock(mu_);
    result_ = r;
    cv_.notify_all();
  }
  void Event_SetUsingPhone(const std::string&, int, int, const std::string&, const std::string&,
                           int, int, int, int) override {}
  void Event_Logout(const std::string&, int) override {}
  void Event_LogoutNoti(const std::string&, const std::string&) override {}
  void Event_LoginState(const std::string&, int, int) override {}
  void Event_HeartBeat(const std::string&, int) override {}
  bool WaitLoggedIn() {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, 5s, [&] { return result_ == 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int result_ = -1;
};

void BM_HeartbeatAnswer(benchmark::State& state) {
  plat::ScratchDir scratch;  // before any thread: it sets the environment
  const std::string address = sim::PerProcessLoopback(1);

  // The peer's reader thread reports each answer it receives.
  std::mutex mu;
  std::condition_variable cv;
  long answers = 0;
  sim::GatewayPeer peer(address);
  peer.SetObserver([&](const sim::PeerTraffic& t) {
    if (t.kind != sim::PeerTraffic::kReceived || t.bytes != kHeartbeatAnswer) return;
    std::lock_guard<std::mutex> lock(mu);
    ++answers;
    cv.notify_all();
  });
  peer.AddPartner({"LP01", "partner-pw7", "0001", "library partner"});
  sim::GatewayAccount alice;
  alice.id = "alice";
  alice.password = "alice-pw1";
  peer.AddAccount(alice);
  if (!peer.Start()) {
    state.SkipWithError("gateway peer did not start");
    return;
  }

  LoginSink sink;
  SessionOptions o;
  o.readSettingsFile = false;
  o.settings.serviceHost = address;
  o.settings.fallbackGateway = address;
  CZavAdiSession engine(sink, std::move(o));
  LoginParams p;
  p.partnerCode = "LP01";
  p.partnerPassword = "partner-pw7";
  p.loginId = "alice";
  p.loginPassword = "alice-pw1";
  int detail = 0;
  if (engine.Login(p, &detail) != 0 || !sink.WaitLoggedIn()) {
    state.SkipWithError("login failed");
    return;
  }

  const std::string beat = sim::HeartbeatPacket();
  long want = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (peer.PushRaw(beat) != 1) {
      state.SkipWithError("push failed");
      break;
    }
    ++want;
    std::unique_lock<std::mutex> lock(mu);
    if (!cv.wait_for(lock, 5s, [&] { return answers >= want; })) {
      state.SkipWithError("no heartbeat answer");
      break;
    }
    if ((want & 4095) == 0) {
      lock.unlock();
      peer.ClearPackets();  // the peer records every answer; keep it small
    }
  }
  const double ns =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  if (state.iterations() > 0 && g_echoNs > 0) {
    state.counters["ratio_to_echo"] = ns / static_cast<double>(state.iterations()) / g_echoNs;
  }
}
BENCHMARK(BM_HeartbeatAnswer)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
