// The connection's bounds against a hostile gateway, played by a bare socket
// of the test: a flood while the dispatcher is held, a gateway that stops
// reading, and a header that declares too long a body.
#include "session/gateway_connection.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "protocol/packet_limits.h"
#include "sim/web/loopback.h"

namespace vonaril {
namespace {

using namespace std::chrono_literals;
constexpr auto kWait = 10s;  // upper bound for what must come

// A gateway of one connection: listens on port 0 of this process's loopback
// address and accepts one client.
class BareGateway {
 public:
  explicit BareGateway(int receiveBuffer = 0) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0)
      ::setsockopt(listen_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    inet_pton(AF_INET, address_.c_str(), &sa.sin_addr);
    socklen_t len = sizeof sa;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
        ::listen(listen_, 1) == 0 &&
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
      port_ = ntohs(sa.sin_port);
  }
  ~BareGateway() {
    if (fd_ >= 0) ::close(fd_);
    ::close(listen_);
  }
  const std::string& address() const { return address_; }
  int port() const { return port_; }
  bool Accept() {
    pollfd p{listen_, POLLIN, 0};
    if (::poll(&p, 1, 10000) != 1) return false;
    fd_ = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    return fd_ >= 0;
  }
  // Writes everything (blocking); false when the client went.
  bool Write(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // Reads until `count` bytes came or the client went.
  std::size_t ReadAtLeast(std::size_t count) {
    std::size_t got = 0;
    char buf[4096];
    while (got < count) {
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    return got;
  }
  void ShutWrite() { ::shutdown(fd_, SHUT_WR); }
  // Every write goes out as its own segment.
  void NoDelay() {
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }

 private:
  std::string address_ = sim::PerProcessLoopback(3);
  int listen_ = -1;
  int fd_ = -1;
  int port_ = 0;
};

// An owner whose dispatcher may be held at a gate.
class Owner final : public IConnectionOwner {
 public:
  void OnPacketReceived(CGatewayConnection& c, std::string_view) override {
    const std::size_t queued = c.DispatchQueued();
    std::lock_guard lock(mu_);
    ++received_;
    maxQueued_ = std::max(maxQueued_, queued);
  }
  void OnDispatch(CGatewayConnection&, const std::string& packet) override {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return !held_; });
    ++dispatched_;
    if (keep_) packets_.push_back(packet);
    cv_.notify_all();
  }
  void OnSendFailed(CGatewayConnection&, int) override {}
  void OnReadFailed(CGatewayConnection&, int detail) override {
    std::lock_guard lock(mu_);
    readFailure_ = detail;
    cv_.notify_all();
  }

  // Keeps every dispatched packet from now on.
  void Keep() {
    std::lock_guard lock(mu_);
    keep_ = true;
  }
  std::vector<std::string> packets() {
    std::lock_guard lock(mu_);
    return packets_;
  }
  void Hold(bool held) {
    std::lock_guard lock(mu_);
    held_ = held;
    cv_.notify_all();
  }
  bool WaitDispatched(int n) {
    return Wait([&] { return dispatched_ >= n; });
  }
  bool WaitReadFailure() {
    return Wait([&] { return readFailure_ != 0; });
  }
  int readFailure() {
    std::lock_guard lock(mu_);
    return readFailure_;
  }
  std::size_t maxQueued() {
    std::lock_guard lock(mu_);
    return maxQueued_;
  }

 private:
  template <class P>
  bool Wait(P pred) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kWait, pred);
  }
  std::mutex mu_;
  std::condition_variable cv_;
  bool held_ = false, keep_ = false;
  std::vector<std::string> packets_;
  int received_ = 0, dispatched_ = 0, readFailure_ = 0;
  std::size_t maxQueued_ = 0;
};

std::string Heartbeats(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "0030000007HB00001";
  return s;
}

// Connects a connection to the gateway and runs it.
void Start(CGatewayConnection& c, BareGateway& gw) {
  int detail = 0;
  ASSERT_EQ(c.Connect(gw.address(), gw.port(), 5s, &detail), 0) << detail;
  ASSERT_TRUE(gw.Accept());
  ASSERT_EQ(c.Run(&detail), 0);
}

TEST(GatewayConnectionBounds, AFloodWaitsInTheSocketWhileTheDispatchQueueIsFull) {
  constexpr int kFlood = 5000;
  constexpr std::size_t kCap = 16 * 1024;  // about 200 heartbeats
  BareGateway gw;
  Owner owner;
  owner.Hold(true);
  CGatewayConnection c(owner, 1, QueueLimits{kCap, QueueLimits{}.sendBytes, 5s});
  Start(c, gw);
  std::size_t answers = 0;
  bool written = false;
  std::thread reader([&] { answers = gw.ReadAtLeast(kFlood * 10); });
  std::thread writer([&] { written = gw.Write(Heartbeats(kFlood)); });
  // The receiver fills the queue and then waits; what it queued stays within
  // the bound, and nothing of the flood is lost once the dispatcher goes on.
  const auto until = std::chrono::steady_clock::now() + kWait;
  while (c.DispatchQueued() + 81 <= kCap && std::chrono::steady_clock::now() < until)
    std::this_thread::yield();
  EXPECT_GT(c.DispatchQueued() + 81, kCap);
  owner.Hold(false);
  EXPECT_TRUE(owner.WaitDispatched(kFlood));
  EXPECT_LE(owner.maxQueued(), kCap);
  writer.join();
  reader.join();
  EXPECT_TRUE(written);
  EXPECT_EQ(answers, kFlood * 10u);  // every heartbeat answered
  EXPECT_EQ(owner.readFailure(), 0);
}

TEST(GatewayConnectionBounds, AGatewayThatStopsReadingBreaksTheConnection) {
  BareGateway gw(4096);  // a small window: the client's socket fills soon
  Owner owner;
  auto c = std::make_unique<CGatewayConnection>(
      owner, 1, QueueLimits{QueueLimits{}.dispatchBytes, 1024, 200ms, 4096});
  Start(*c, gw);
  std::thread flood([&] {
    const std::string burst = Heartbeats(1000);
    while (gw.Write(burst)) {
    }
  });
  EXPECT_TRUE(owner.WaitReadFailure());
  EXPECT_EQ(owner.readFailure(), kSendQueueStuckDetail);
  c.reset();  // closes the socket: the flood's writes fail
  flood.join();
}

// However the gateway's writes cut the stream (inside a header, inside a
// body, several packets at once, more than the receiver reads at a time),
// every packet is dispatched whole and in order, and every heartbeat among
// them is answered.
TEST(GatewayConnectionFraming, PacketsComeOutWholeHoweverTheStreamIsCut) {
  std::vector<std::string> sent;
  std::size_t heartbeats = 0;
  for (int i = 0; sent.size() < 40; ++i) {
    const int bodies[] = {7, 0, kMaxRecvBody, 3001, 1};
    const int body = bodies[i % 5];
    char head[32];
    std::snprintf(head, sizeof head, "%03d%03d%04d", 100 + i, i % 1000, body);
    sent.push_back(head +
                   std::string(static_cast<std::size_t>(body), static_cast<char>('a' + i % 26)));
    if (i % 3 == 0) {
      sent.push_back(Heartbeats(1));
      ++heartbeats;
    }
  }
  std::string stream;
  for (const std::string& p : sent) stream += p;
  ASSERT_GT(stream.size(), 4 * kReceiveBuffer);

  const std::size_t pieces[] = {3, 10, 17, 4099, stream.size()};
  for (std::size_t piece : pieces) {
    SCOPED_TRACE(piece);
    BareGateway gw;
    Owner owner;
    owner.Keep();
    CGatewayConnection c(owner, 1);
    Start(c, gw);
    gw.NoDelay();
    std::thread answers([&] { EXPECT_EQ(gw.ReadAtLeast(heartbeats * 10), heartbeats * 10); });
    for (std::size_t at = 0; at < stream.size(); at += piece)
      ASSERT_TRUE(gw.Write(std::string_view(stream).substr(at, piece)));
    EXPECT_TRUE(owner.WaitDispatched(static_cast<int>(sent.size())));
    answers.join();
    EXPECT_EQ(owner.packets(), sent);
    EXPECT_EQ(owner.readFailure(), 0);
    c.Stop();
  }
}

// The receiver frames the stream by the parser's rule: a length field that is
// not four digits is a broken stream, as a body over the limit is.
TEST(GatewayConnectionBounds, AnUnframeableHeaderIsRefusedAtOnce) {
  struct Case {
    const char* header;
    bool refused;
  };
  const Case cases[] = {{"0010019991", true}, {"0010019999", true}, {"00100100a5", true},
                        {"001001-007", true}, {"001001    ", true}, {"0010019990", false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.header);
    BareGateway gw;
    Owner owner;
    CGatewayConnection c(owner, 1);
    Start(c, gw);
    // Only the header comes; the gateway then goes quiet.
    ASSERT_TRUE(gw.Write(k.header));
    if (k.refused) {
      EXPECT_TRUE(owner.WaitReadFailure());
      EXPECT_EQ(owner.readFailure(), kBrokenStreamDetail);
    } else {
      ASSERT_TRUE(gw.Write(std::string(kMaxRecvBody, 'x')));
      EXPECT_TRUE(owner.WaitDispatched(1));
      EXPECT_EQ(owner.readFailure(), 0);
    }
    c.Stop();
  }
}

// Closing right after a send: what was queued reaches the gateway before the
// socket goes (a stop alone drops the queue), and a gateway that takes
// nothing holds the close up only for the drain's limit.
TEST(GatewayConnectionBounds, ADrainWritesWhatIsQueuedWithinItsLimit) {
  {
    BareGateway gw;
    Owner owner;
    CGatewayConnection c(owner, 1);
    Start(c, gw);
    const std::string packet = "0010010020" + std::string(20, 'x');
    constexpr int kPackets = 200;
    for (int i = 0; i < kPackets; ++i) ASSERT_TRUE(c.Send(packet));
    EXPECT_TRUE(c.DrainSend(kWait));
    c.Stop();
    EXPECT_EQ(gw.ReadAtLeast(packet.size() * kPackets + 1), packet.size() * kPackets);
  }
  {
    BareGateway gw(4096);
    Owner owner;
    CGatewayConnection c(owner, 1, QueueLimits{QueueLimits{}.dispatchBytes, 1 << 20, 10s, 4096});
    Start(c, gw);
    const std::string packet = "0010019000" + std::string(9000, 'x');
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(c.Send(packet));  // far over both windows
    EXPECT_FALSE(c.DrainSend(50ms));
    c.Stop();
    EXPECT_FALSE(c.DrainSend(kWait));  // a stopped connection has nothing to drain into
  }
}

}  // namespace
}  // namespace vonaril
