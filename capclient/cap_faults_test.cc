// Drovel's sessions when the system or the server fails during a login or
// while receiving: each failure is posted to the host window with its cause,
// the session ends (or stays usable) as the notices say, and nothing hangs.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "capclient/fixtures/cap_test_support.h"
#include "capclient/pending_command.h"
#include "platform/base/fault_env.h"
#include "sim/web/loopback.h"

namespace drovel {
namespace {

using plat::env::Call;
using plat::env::ScopedFault;
using testing_support::CapFixture;
using testing_support::K;
using Strings = std::vector<std::string>;

// A server of one connection that reads the first request and then either
// closes or sends one byte and goes silent. It calls the system directly, so that faults armed
// for the client never reach it.
class OneShotServer {
 public:
  explicit OneShotServer(bool closeAfterRequest) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    inet_pton(AF_INET, address_.c_str(), &sa.sin_addr);
    socklen_t len = sizeof sa;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
        ::listen(listen_, 4) == 0 &&
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
      port_ = ntohs(sa.sin_port);
    thread_ = std::thread([this, closeAfterRequest] {
      pollfd p{listen_, POLLIN, 0};
      if (::poll(&p, 1, 20000) != 1) return;
      conn_ = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn_ < 0) return;
      char buf[4096];
      pollfd q{conn_, POLLIN, 0};
      if (::poll(&q, 1, 20000) == 1) (void)::recv(conn_, buf, sizeof buf, 0);
      if (closeAfterRequest) {
        ::shutdown(conn_, SHUT_RDWR);
      } else {  // the start of an answer, so that the client reads
        (void)::send(conn_, "<", 1, MSG_NOSIGNAL);
      }
    });
  }
  ~OneShotServer() {
    thread_.join();
    if (conn_ >= 0) ::close(conn_);
    ::close(listen_);
  }
  const std::string& address() const { return address_; }
  int port() const { return port_; }

 private:
  std::string address_ = sim::PerProcessLoopback(13);
  int listen_ = -1, conn_ = -1, port_ = 0;
  std::thread thread_;
};

class CapFaultsTest : public CapFixture {};

TEST_F(CapFaultsTest, AReplyThatCannotBeReadEndsTheLoginWithItsCause) {
  struct Case {
    const char* what;
    bool serverCloses;
    int recvErr;  // 0: no fault
    const char* notice;
  } cases[] = {
      {"the server closes", true, 0, "[alice]Connection Closed By Server!"},
      {"the read fails", false, ECONNRESET, "[alice]SOCKET_ERROR"},
      {"the read times out", false, EAGAIN, "[alice]WSAGetLastError WSAETIMEDOUT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OneShotServer server(c.serverCloses);
    std::optional<ScopedFault> fault;
    if (c.recvErr != 0) fault.emplace(Call::kRecv, 1, c.recvErr);
    ASSERT_EQ(
        manager_->Login(server.address().c_str(), server.port(), hwnd_, testing_support::kEventMsg,
                        testing_support::kErrorMsg, "alice", "pw-alice"),
        1);
    EXPECT_EQ(
        ReadUntil("[alice]Logout OK!"),
        (Strings{c.notice, K("[alice]로그인실패! (오류원인=인증등록)\n"), "[alice]Logout OK!"}));
    if (fault) {
      EXPECT_EQ(fault->failed(), 1);
    }
    fault.reset();
    manager_->JoinRetired();
  }
  // The library is left usable.
  LoginOk("alice", "pw-alice");
}

TEST_F(CapFaultsTest, AThreadThatCannotStartIsReported) {
  {
    // The worker of the session: Login refuses, nothing is posted, and the
    // user is not left listed.
    ScopedFault fault(Call::kThreadStart, 1, EAGAIN);
    EXPECT_EQ(Login("alice", "pw-alice"), 0);
    EXPECT_EQ(fault.failed(), 1);
  }
  EXPECT_FALSE(Next(hwnd_, std::chrono::milliseconds(50)));
  {
    // The receive thread, started once the user is registered: the login is
    // never reported done, since no notice of the server could reach the host.
    ScopedFault fault(Call::kThreadStart, 2, EAGAIN);
    EXPECT_EQ(Login("alice", "pw-alice"), 1);
    EXPECT_EQ(ReadUntil("[alice]Logout OK!"),
              (Strings{"[alice]CreateEvent Error! WSAErrorCode=[10035]",
                       "[alice]WSAGetLastError WSAETIMEDOUT",
                       K("[alice]연결실패! (오류원인=승인 Protocol 전송시 에러가 발생했습니다)"),
                       "[alice]Logout OK!"}));
    EXPECT_EQ(fault.failed(), 1);
  }
  manager_->JoinRetired();
  // The stand-in takes a user whose connection it has not yet seen end for a
  // duplicate login; wait until it has.
  ASSERT_TRUE(server_.WaitOpenConnections(0, std::chrono::seconds(20)));
  LoginOk("alice", "pw-alice");
}

TEST_F(CapFaultsTest, AFailedWaitInTheReceiveLoopDisconnects) {
  WriteSettings("ReplyTimeoutMs=300\nReceiveWaitMs=50\n");
  LoginOk("alice", "pw-alice");
  {
    // The receive loop is the one thread that waits again within
    // ReceiveWaitMs; the server's threads block in accept and recv.
    ScopedFault fault(Call::kPoll, 1, EBADF);  // WSAENOTSOCK
    const auto error = Next();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text, "[alice]WaitForMultipleObjects WAIT_FAILED! WSAErrorCode=[10038]");
    const auto closing = Next();
    ASSERT_TRUE(closing);
    EXPECT_EQ(closing->text, "recvAsync is disconnecting");
    EXPECT_EQ(closing->msg, static_cast<UINT>(testing_support::kErrorMsg));
  }
  manager_->HandOver("alice", CommandText(CallAction::kDial, "1"));
  EXPECT_EQ(Next()->text, K("[alice]먼저 Connect를 하셔야 합니다!"));
  EXPECT_EQ(manager_->Logout("alice"), 1);
  EXPECT_EQ(Next()->text, "[alice]Logout OK!");
}

}  // namespace
}  // namespace drovel
