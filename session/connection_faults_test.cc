// The session engine when the system fails under it: a worker thread that
// cannot be started, a send that fails, and a gateway that stops taking what
// is sent. Each ends in a reported state, a connection that no longer runs
// and no worker left behind.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "platform/base/fault_env.h"
#include "platform/net/socket_error.h"
#include "session/fixtures/null_session_callbacks.h"
#include "session/zav_adi_session.h"
#include "sim/web/loopback.h"

namespace vonaril {
namespace {

using namespace std::chrono_literals;
using plat::env::Call;
using plat::env::ScopedFault;

// A gateway that takes the connection and never answers or reads.
class SilentGateway {
 public:
  SilentGateway() {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 4096;  // a small window: a client that writes fills it soon
    ::setsockopt(listen_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(9326);
    inet_pton(AF_INET, address_.c_str(), &sa.sin_addr);
    const int one = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ok_ = ::bind(listen_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
          ::listen(listen_, 64) == 0;
  }
  ~SilentGateway() { ::close(listen_); }
  bool ok() const { return ok_; }
  const std::string& address() const { return address_; }

 private:
  std::string address_ = sim::PerProcessLoopback(11);
  int listen_ = -1;
  bool ok_ = false;
};

using NoEvents = fixtures::NullSessionCallbacks;

int ThreadCount() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (const dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
    ::closedir(d);
  }
  return n;
}

template <class P>
bool WaitUntil(P done) {
  for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;
       std::this_thread::sleep_for(1ms))
    if (done()) return true;
  return done();
}

class ConnectionFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gateway_.ok());
    // Threads a runtime starts once, at the first thread of the process (a
    // sanitizer's own), are there before any count is taken.
    std::thread([] {}).join();
  }

  std::unique_ptr<CZavAdiSession> Engine(QueueLimits queues = {}) {
    SessionOptions o;
    o.readSettingsFile = false;
    o.settings.serviceHost = gateway_.address();  // no lookup answers here: the fallback
    o.settings.fallbackGateway = gateway_.address();
    o.settings.connectTimeoutMs = 2000;
    o.settings.lookupTimeoutMs = 2000;
    o.queues = queues;
    o.debugSettingsPath = "/nonexistent/Vonaril_Debug.ini";
    o.makePassword = [] { return std::string("cb-password-for-tests-0123456789abcd"); };
    o.identityList = [] { return std::string("02-00-00-00-00-01;HDS_    1234;"); };
    o.localIp = [] { return std::string("192.0.2.10"); };
    return std::make_unique<CZavAdiSession>(events_, std::move(o));
  }
  static LoginParams Params() {
    LoginParams p;
    p.nConnectOpt = 11;
    p.partnerCode = "PT01";
    p.partnerPassword = "partnerpw1";
    p.nLoginIDType = 1;
    p.loginId = "user0001";
    p.loginPassword = "secret99";
    return p;
  }

  SilentGateway gateway_;
  NoEvents events_;
};

TEST_F(ConnectionFaultsTest, AWorkerThatCannotStartStopsTheOthersAndIsReturned) {
  struct Case {
    int nth;  // sender, receiver, dispatcher
    int expected;
  } cases[] = {{1, kErrSenderThread}, {2, kErrReceiverThread}, {3, kErrDispatcherThread}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nth);
    auto engine = Engine();
    const int before = ThreadCount();
    int detail = 0, rc = 0;
    {
      ScopedFault fault(Call::kThreadStart, c.nth, EAGAIN);
      rc = engine->Login(Params(), &detail);
    }
    EXPECT_EQ(rc, c.expected);
    EXPECT_EQ(detail, EAGAIN);
    EXPECT_EQ(engine->LoginState(), std::make_pair(static_cast<int>(kStateConnectFailed), EAGAIN));
    EXPECT_FALSE(engine->Running());
    // The workers that had started were ended (a worker left joinable would
    // have ended the process as its connection went).
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= before; }));
    // With nothing failing, the same engine connects.
    EXPECT_EQ(engine->Login(Params(), &detail), 0);
    EXPECT_TRUE(engine->Running());
  }
}

TEST_F(ConnectionFaultsTest, AFailedSendEndsTheConnectionAsAWriteFailure) {
  auto engine = Engine();
  const int before = ThreadCount();
  int detail = 0;
  {
    // The partner authentication is the first packet out.
    ScopedFault fault(Call::kSend, 1, ECONNRESET);
    ASSERT_EQ(engine->Login(Params(), &detail), 0);
    EXPECT_TRUE(WaitUntil([&] { return !engine->Running(); }));
    EXPECT_EQ(fault.failed(), 1);
  }
  EXPECT_EQ(engine->LoginState(),
            std::make_pair(static_cast<int>(kStateWriteFailed), plat::net::WSAECONNRESET));
  EXPECT_EQ(engine->SendPacket("0010000000", 10), -1);
  engine.reset();
  EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= before; }));
}

TEST_F(ConnectionFaultsTest, ASendQueueThatStaysFullBreaksTheConnection) {
  auto engine = Engine(QueueLimits{QueueLimits{}.dispatchBytes, 2048, 100ms, 4096});
  int detail = 0;
  ASSERT_EQ(engine->Login(Params(), &detail), 0);
  const std::string packet = "0010000990" + std::string(990, 'x');
  int refused = 0;
  EXPECT_TRUE(WaitUntil([&] {
    refused += engine->SendPacket(packet.data(), static_cast<int>(packet.size())) != 0;
    return !engine->Running();
  }));
  EXPECT_GT(refused, 0);
  EXPECT_EQ(engine->LoginState(),
            std::make_pair(static_cast<int>(kStateReadFailed), kSendQueueStuckDetail));
}

}  // namespace
}  // namespace vonaril
