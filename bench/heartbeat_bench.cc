// Heartbeat answer latency: the gateway peer sends a heartbeat to a logged-in
// session engine and waits until it has received the ten-byte answer, against
// a bare loopback TCP echo of the same bytes (one thread reads the heartbeat
// and writes the answer back), as many exchanges per round on both sides.
//   heartbeat  our time / echo time
#include <arpa/inet.h>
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

#include "bench/harness.h"
#include "platform/base/scratch_dir.h"
#include "protocol/codes.h"
#include "session/zav_adi_session.h"
#include "sim/gateway/gateway_peer.h"
#include "sim/web/loopback.h"

namespace {

using namespace vonaril;
using namespace std::chrono_literals;

using zavbench::Check;
constexpr long kBeats = 5000;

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
class Echo {
 public:
  Echo() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    inet_pton(AF_INET, sim::PerProcessLoopback(2).c_str(), &sa.sin_addr);
    socklen_t len = sizeof sa;
    Check(::bind(listener_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
              ::listen(listener_, 1) == 0 &&
              ::getsockname(listener_, reinterpret_cast<sockaddr*>(&sa), &len) == 0,
          "cannot listen on loopback");
    echo_ = std::thread([this] {
      const int fd = ::accept(listener_, nullptr, nullptr);
      std::string buf(beat_.size(), '\0');
      while (fd >= 0 && ReadExact(fd, buf.data(), buf.size()) &&
             WriteAll(fd, answer_.data(), answer_.size())) {
      }
      if (fd >= 0) ::close(fd);
    });
    client_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(client_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Check(::connect(client_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0,
          "cannot connect on loopback");
  }
  ~Echo() {
    ::shutdown(client_, SHUT_RDWR);
    ::close(client_);
    ::shutdown(listener_, SHUT_RDWR);
    echo_.join();
    ::close(listener_);
  }
  void Round(long n) {
    char got[16];
    for (long i = 0; i < n; ++i) {
      Check(WriteAll(client_, beat_.data(), beat_.size()) &&
                ReadExact(client_, got, answer_.size()) &&
                std::string_view(got, answer_.size()) == answer_,
            "echo failed");
    }
  }

 private:
  const std::string beat_ = sim::HeartbeatPacket();
  const std::string answer_ = kHeartbeatAnswer;
  int listener_ = -1, client_ = -1;
  std::thread echo_;
};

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

void HeartbeatAnswer() {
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
  Check(peer.Start(), "gateway peer did not start");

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
  Check(engine.Login(p, &detail) == 0 && sink.WaitLoggedIn(), "login failed");

  Echo echo;
  const std::string beat = sim::HeartbeatPacket();
  zavbench::Compare(
      "heartbeat", "1.5", [&] { echo.Round(kBeats); },
      [&] {
        long want = 0;
        {
          std::lock_guard<std::mutex> lock(mu);
          want = answers;
        }
        for (long i = 0; i < kBeats; ++i) {
          Check(peer.PushRaw(beat) == 1, "push failed");
          ++want;
          std::unique_lock<std::mutex> lock(mu);
          Check(cv.wait_for(lock, 5s, [&] { return answers >= want; }), "no heartbeat answer");
        }
        peer.ClearPackets();  // the peer records every answer; keep it small
      });
}

}  // namespace

int main() { HeartbeatAnswer(); }
