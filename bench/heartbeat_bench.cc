// Heartbeat answer latency: a thread plays the gateway on a connection of a
// logged-in session engine, writes a heartbeat and reads the ten-byte answer
// on that same thread, against a bare loopback TCP echo of the same bytes (one
// thread reads the heartbeat and writes the answer back), as many exchanges
// per round on both sides.
//
// Both sides are measured the same way: the same driving function on the
// same thread, TCP_NODELAY on both ends as the gateway and the engine set it,
// and nothing else between write and read. The engine logs in through a relay
// to the gateway stand-in; once it is logged in the relay stops and the bench
// keeps the engine's end of it, so the stand-in's own reader thread and
// bookkeeping are not timed with the engine.
//   heartbeat               our time / echo time
//   heartbeat_echo_handoff  the echo handing each heartbeat to a second
//                           thread / echo time (the floor of the first)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "bench/harness.h"
#include "bench/logged_in_host.h"
#include "platform/base/scratch_dir.h"
#include "protocol/codes.h"
#include "session/fixtures/null_session_callbacks.h"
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

void NoDelay(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

int Listen(const std::string& address, int port, sockaddr_in* sa) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  *sa = sockaddr_in{};
  sa->sin_family = AF_INET;
  sa->sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, address.c_str(), &sa->sin_addr);
  socklen_t len = sizeof *sa;
  Check(fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(sa), sizeof *sa) == 0 &&
            ::listen(fd, 1) == 0 && ::getsockname(fd, reinterpret_cast<sockaddr*>(sa), &len) == 0,
        "cannot listen on loopback");
  return fd;
}

int ConnectTo(const sockaddr_in& sa) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  NoDelay(fd);
  Check(fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0,
        "cannot connect on loopback");
  return fd;
}

// The gateway's side of one round: heartbeat out, answer back, n times.
void Exchange(int fd, long n) {
  static const std::string beat = sim::HeartbeatPacket();
  char got[sizeof kHeartbeatAnswer];
  for (long i = 0; i < n; ++i) {
    Check(WriteAll(fd, beat.data(), beat.size()) && ReadExact(fd, got, kHeaderLen) &&
              std::string_view(got, kHeaderLen) == kHeartbeatAnswer,
          "no heartbeat answer");
  }
}

// The baseline: one thread reads the heartbeat and writes the answer back,
// nothing else in between. With handOff, the echo thread then hands each
// heartbeat to a second thread as the engine's receiver hands it to its
// dispatcher (a mutex, a condition variable, one wake-up each): the least
// the engine can cost, whose events come from a thread of their own.
class Echo {
 public:
  explicit Echo(bool handOff = false) : handOff_(handOff) {
    if (handOff_) {
      consumer_ = std::thread([this] {
        std::unique_lock lock(mu_);
        for (;;) {
          cv_.wait(lock, [&] { return handed_ > taken_ || stop_; });
          if (handed_ == taken_) return;
          ++taken_;
        }
      });
    }
    sockaddr_in sa;
    listener_ = Listen(sim::PerProcessLoopback(2), 0, &sa);
    echo_ = std::thread([this] {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      NoDelay(fd);  // as the engine's socket
      char buf[64];
      const std::size_t beat = sim::HeartbeatPacket().size();
      while (ReadExact(fd, buf, beat) && WriteAll(fd, kHeartbeatAnswer, kHeaderLen)) {
        if (!handOff_) continue;
        {
          std::lock_guard lock(mu_);
          ++handed_;
        }
        cv_.notify_one();
      }
      ::close(fd);
    });
    client_ = ConnectTo(sa);
  }
  ~Echo() {
    ::shutdown(client_, SHUT_RDWR);
    ::close(client_);
    ::shutdown(listener_, SHUT_RDWR);
    echo_.join();
    ::close(listener_);
    if (consumer_.joinable()) {
      {
        std::lock_guard lock(mu_);
        stop_ = true;
      }
      cv_.notify_one();
      consumer_.join();
      Check(taken_ == handed_, "hand-off lost a heartbeat");
    }
  }
  void Round(long n) { Exchange(client_, n); }

 private:
  const bool handOff_;
  int listener_ = -1, client_ = -1;
  std::thread echo_;
  std::mutex mu_;
  std::condition_variable cv_;
  long handed_ = 0, taken_ = 0;
  bool stop_ = false;
  std::thread consumer_;
};

// Carries the login between the engine and the gateway stand-in, then stops
// and hands over the engine's end.
class LoginRelay {
 public:
  LoginRelay(const std::string& address, const std::string& gateway) {
    sockaddr_in sa;
    listener_ = Listen(address, kGatewayPortBase, &sa);
    Check(::pipe2(stop_, O_CLOEXEC) == 0, "no pipe");
    sockaddr_in gw{};
    gw.sin_family = AF_INET;
    gw.sin_port = htons(static_cast<std::uint16_t>(kGatewayPortBase));
    inet_pton(AF_INET, gateway.c_str(), &gw.sin_addr);
    relay_ = std::thread([this, gw] {
      engine_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (engine_ < 0) return;
      NoDelay(engine_);  // as the gateway's accepted sockets
      gateway_ = ConnectTo(gw);
      pollfd p[3] = {{engine_, POLLIN, 0}, {gateway_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      char buf[16384];
      for (;;) {
        if (::poll(p, 3, -1) < 0) continue;
        if (p[2].revents) return;
        for (int i = 0; i < 2; ++i) {
          if (!p[i].revents) continue;
          const ssize_t n = ::recv(p[i].fd, buf, sizeof buf, 0);
          if (n <= 0 || !WriteAll(p[1 - i].fd, buf, static_cast<std::size_t>(n))) return;
        }
      }
    });
  }
  ~LoginRelay() {
    Stop();
    for (int fd : {engine_, gateway_, listener_, stop_[0], stop_[1]})
      if (fd >= 0) ::close(fd);
  }
  // Ends the relay; the engine's end of it from now on.
  int Stop() {
    if (relay_.joinable()) {
      Check(::write(stop_[1], "x", 1) == 1, "cannot stop the relay");
      relay_.join();
    }
    return engine_;
  }

 private:
  int listener_ = -1, engine_ = -1, gateway_ = -1;
  int stop_[2] = {-1, -1};
  std::thread relay_;
};

// Session events go nowhere; only the login result is waited for.
class LoginSink final : public fixtures::NullSessionCallbacks {
 public:
  void Event_Login(const std::string&, int r, int, const std::string&, const std::string&,
                   std::span<const UserPosRow>) override {
    std::lock_guard<std::mutex> lock(mu_);
    result_ = r;
    cv_.notify_all();
  }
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
  const std::string relayAddress = sim::PerProcessLoopback(3);

  sim::GatewayPeer peer(address);
  zavbench::ScriptGateway(peer);
  Check(peer.Start(), "gateway peer did not start");
  LoginRelay relay(relayAddress, address);

  LoginSink sink;
  SessionOptions o;
  o.readSettingsFile = false;
  // Nothing answers the address lookup there: the engine takes the fallback.
  o.settings.serviceHost = relayAddress;
  o.settings.fallbackGateway = relayAddress;
  CZavAdiSession engine(sink, std::move(o));
  const LoginParams p = zavbench::FixtureLogin();
  int detail = 0;
  Check(engine.Login(p, &detail) == 0 && sink.WaitLoggedIn(), "login failed");
  const int gatewayEnd = relay.Stop();
  Check(gatewayEnd >= 0, "the engine did not connect to the relay");

  Echo echo;
  const int before = CZavAdiSession::HeartbeatCount();
  long beats = 0;
  zavbench::Compare(
      "heartbeat", "1.5", [&] { echo.Round(kBeats); },
      [&] {
        Exchange(gatewayEnd, kBeats);
        beats += kBeats;
      });
  // Where the floor is: the echo with that one hand-off, against the bare one.
  {
    Echo handingOff(true);
    zavbench::Compare(
        "heartbeat_echo_handoff", "-", [&] { echo.Round(kBeats); },
        [&] { handingOff.Round(kBeats); });
  }
  // Every heartbeat also reached the engine's dispatcher as an event.
  for (int i = 0; i < 5000 && CZavAdiSession::HeartbeatCount() - before < beats; ++i)
    std::this_thread::sleep_for(1ms);  // a hang guard only
  Check(CZavAdiSession::HeartbeatCount() - before == beats, "heartbeat events lost");
}

}  // namespace

int main() { HeartbeatAnswer(); }
