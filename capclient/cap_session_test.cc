// Sessions against the CAP server stand-in over loopback: login, calls,
// received documents, disconnection, stop and the bounds of server values.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "capclient/fixtures/cap_test_support.h"
#include "capclient/secure_password.h"
#include "platform/base/clock.h"

namespace drovel {
namespace {

using testing_support::CapFixture;
using testing_support::K;
using Strings = std::vector<std::string>;

class CapSessionTest : public CapFixture {
 protected:
  bool WaitAction(const std::string& type, const std::string& param) {
    return server_.WaitReceived(
        [&](const auto& r) {
          // Looks through everything received so far, so a match from earlier in the same test
          // counts too. A test that repeats an action needs a different parameter to tell the two
          // apart.
          for (const auto& x : r)
            if (x.commandType == "callAction" && x.actionType == type && x.actionParam == param)
              return true;
          return false;
        },
        std::chrono::seconds(20));
  }
};

// Walks one session from login to logout. The three documents of the login are checked by
// position: authentication, registration with the password proof, then the acknowledgement, which
// carries the uid from the server.
TEST_F(CapSessionTest, LoginDialHangupLogout) {
  LoginOk("alice", "pw-alice");
  const auto received = server_.Received();
  // Must stop the test when it fails, because the next lines index the first three documents.
  ASSERT_GE(received.size(), 3u);
  EXPECT_EQ(received[0].commandType, "registerAuthentication");
  EXPECT_EQ(received[0].applicationId, "khiyehmQXKPfgabc");
  EXPECT_EQ(received[1].securePassword, MakeSecurePassword("pw-alice", "5f3a9c"));
  EXPECT_EQ(received[2].userUid, "uid-alice");

  manager_->HandOver("alice", CommandText(CallAction::kDial, "01012345678"));
  ASSERT_TRUE(WaitAction("Dial", "01012345678"));
  // ReadUntil returns the texts up to and including the one asked for. The count of two therefore
  // means the forwarded response, then the tab-separated call notice, and nothing else.
  const Strings seen = ReadUntil("[alice]\tC\t01012345678\tAlerting\tOriginator\tcall1");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NE(seen[0].find("callActionResponse"), std::string::npos);  // forwarded whole
  // rfind with position 0 can match only at the start, so this is a prefix check.
  EXPECT_EQ(seen[0].rfind("[alice]<?xml", 0), 0u);

  // The host's kHangup goes out as the action type Release; the two names differ on purpose in
  // this check.
  manager_->HandOver("alice", CommandText(CallAction::kHangup, "call1"));
  ASSERT_TRUE(WaitAction("Release", "call1"));
  ReadUntil("[alice]\tC\t01012345678\tReleased\tOriginator\tcall1");

  EXPECT_EQ(manager_->Logout("alice"), 1);
  EXPECT_EQ(ReadUntil("[alice]Logout OK!").size(), 1u);
  // The first Logout has taken the user off the list, so a second one finds nobody and returns 0.
  EXPECT_EQ(manager_->Logout("alice"), 0);
  EXPECT_EQ(manager_->ListedCount(), 0u);
}

// The refusal must go to the window and error number given with the refused call, here second and
// 901, and leave the first session's window without any message.
TEST_F(CapSessionTest, DuplicateLoginIsRefusedToTheSecondWindowAndItsNumber) {
  LoginOk("alice", "pw-alice");
  HWND second = plat::ui::CreateMessageWindow();
  EXPECT_EQ(Login("alice", "pw-alice", second, 900, 901), 0);
  const auto g = Next(second);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->msg, 901u);
  EXPECT_EQ(g->text, K("[alice]로그인 실패 (오류원인=작업 수행중)"));
  // wParam holds the text's count of ANSI characters, which is not its byte length once the text
  // contains Hangul. For plain ASCII notices the two are equal, as the late reader test relies on.
  EXPECT_EQ(g->wParam, plat::AnsiCharCount(g->text));
  EXPECT_FALSE(Next(hwnd_, std::chrono::milliseconds(50)));
  plat::ui::DestroyWindow(second);
}

TEST_F(CapSessionTest, OnlyTheLastOfTwoQuickCommandsRuns) {
  // The worker is kept waiting for its registration's answer while two
  // commands are handed over: the second replaces the first, which never
  // runs. (Once logged in, the worker sends a command and goes back to
  // waiting at once, so two hand-overs can only be caught before it wakes.)
  server_.HoldAnswersTo("registerRequest");
  ASSERT_EQ(Login("alice", "pw-alice"), 1);
  // The hand-overs may start only after the registration has arrived. From then on the worker
  // waits for an answer that is being held, so neither command can be picked up before the other
  // is there.
  ASSERT_TRUE(server_.WaitReceived(
      [](const auto& r) {
        for (const auto& x : r)
          if (x.commandType == "registerRequest") return true;
        return false;
      },
      std::chrono::seconds(20)));
  manager_->HandOver("alice", CommandText(CallAction::kDial, "111"));
  manager_->HandOver("alice", CommandText(CallAction::kDial, "222"));
  server_.HoldAnswersTo("");
  ASSERT_TRUE(WaitAction("Dial", "222"));
  const Strings seen = ReadUntil("[alice]\tC\t222\tAlerting\tOriginator\tcall1");
  ASSERT_FALSE(seen.empty());
  // The login notice comes first although both commands were handed over before it, so a command
  // given during the login is kept until the login is done.
  EXPECT_EQ(seen.front(), "[alice]Login OK!");
  std::vector<std::string> dialled;
  for (const auto& x : server_.Received())
    if (x.commandType == "callAction") dialled.push_back(x.actionParam);
  // Compares the whole list, so it fails if 111 was sent as well, whatever the order.
  EXPECT_EQ(dialled, std::vector<std::string>{"222"});
}

TEST_F(CapSessionTest, AReplyWithoutNonceIsProvedOverAnEmptyNonce) {
  server_.SetNonce(std::nullopt);
  LoginOk("alice", "pw-alice");
  EXPECT_EQ(server_.Received()[1].securePassword, MakeSecurePassword("pw-alice", ""));
}

// Login returns 1 even with a wrong password: that value says the session was started, and the
// outcome follows as notices. After a failed login the user is taken off the list without a Logout
// from the host.
TEST_F(CapSessionTest, AWrongPasswordGivesTheServersCause) {
  ASSERT_EQ(Login("alice", "wrong"), 1);
  EXPECT_EQ(ReadUntil("[alice]Logout OK!"),
            (Strings{K("[alice]등록요청 오류! (오류원인=Invalid id or password)"),
                     K("[alice]로그인실패! (오류원인=등록요청-아이디나 패스워드를 확인하세요.)\n"),
                     "[alice]Logout OK!"}));
  EXPECT_EQ(manager_->ListedCount(), 0u);
}

// Each silent attempt gives a timeout and a retry notice, so three attempts give six. The final
// failure and the logout notice make eight, after which no fourth connection is tried.
TEST_F(CapSessionTest, ThreeSilentRegistrationRepliesEndTheLogin) {
  server_.SilenceRegisterRequests(3);
  ASSERT_EQ(Login("alice", "pw-alice"), 1);
  const std::string timedOut = "[alice]WSAGetLastError WSAETIMEDOUT";
  const std::string duplicate =
      K("[alice]로그인실패! (오류원인=중복로그인-다시 로그인을 시도합니다.)\n");
  EXPECT_EQ(ReadUntil("[alice]Logout OK!"),
            (Strings{timedOut, duplicate, timedOut, duplicate, timedOut, duplicate,
                     K("[alice]로그인실패! (오류원인=등록요청-응답없음)\n"), "[alice]Logout OK!"}));
  // Each attempt started with a fresh connection.
  EXPECT_EQ(server_.Connections(), 3);
  EXPECT_EQ(server_.CountReceived("registerRequest"), 3);
}

TEST_F(CapSessionTest, ASilentSecondRequestIsRetriedOnANewConnection) {
  server_.SilenceRegisterRequests(1);
  ASSERT_EQ(Login("alice", "pw-alice"), 1);
  const Strings seen = ReadUntil("[alice]Login OK!");
  // The three notices are the timeout, the retry and Login OK.
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_EQ(server_.Connections(), 2);
}

TEST_F(CapSessionTest, DocumentsAreNoticedOneByOneHoweverTheStreamIsCut) {
  LoginOk("alice", "pw-alice");
  const std::string a = sim::CapServer::CallDocument({"c1", "0211", "Alerting", "Terminator", ""});
  // A Hangul remote number, so that one cut falls inside a character.
  const std::string hangul = K("내선");
  const std::string b = sim::CapServer::CallDocument({"c2", hangul, "Active", "Terminator", ""});
  ASSERT_TRUE(server_.Push("alice", a + b));  // two documents in one segment
  // A count of one means that the notice was the very next message, so neither document was merged
  // with the other, lost or noticed twice.
  EXPECT_EQ(ReadUntil("[alice]\tC\t0211\tAlerting\tTerminator\tc1").size(), 1u);
  EXPECT_EQ(ReadUntil("[alice]\tC\t" + hangul + "\tActive\tTerminator\tc2").size(), 1u);

  // find gives the first byte of the Hangul text, and one more lies between the two bytes of its
  // first character. If the text began at offset 300, the segments would be 20 bytes, 281 bytes
  // and the rest, with the second cut at 301.
  const std::size_t inHangul = b.find(hangul) + 1;
  ASSERT_TRUE(server_.Push("alice", b, {20, inHangul - 20}));  // one document in three segments
  const auto g = Next();
  ASSERT_TRUE(g);
  EXPECT_EQ(g->text, "[alice]\tC\t" + hangul + "\tActive\tTerminator\tc2");
  EXPECT_EQ(g->wParam, plat::AnsiCharCount(g->text));
  EXPECT_EQ(g->msg, static_cast<UINT>(testing_support::kEventMsg));
}

// A host that falls far behind still reads every notice with its own text;
// past the window's queue bound the rest is dropped and counted.
class CapLateReaderTest : public CapFixture, public ::testing::WithParamInterface<std::size_t> {};

// Lets the server push many calls while the host reads nothing, then reads them all. A text buffer
// shared between notices would show up here, since every call has its own number and id: the one
// with i = 7 must read 1007 and c7.
TEST_P(CapLateReaderTest, EveryNoticeReadLateHasItsOwnText) {
  LoginOk("alice", "pw-alice");
  const std::size_t pushed = GetParam();
  const std::size_t kept = std::min(pushed, plat::ui::kMaxPostedMessages);
  std::string stream;
  for (std::size_t i = 0; i < pushed; ++i)
    stream += sim::CapServer::CallDocument(
        {"c" + std::to_string(i), std::to_string(1000 + i), "Alerting", "Terminator", ""});
  ASSERT_TRUE(server_.Push("alice", stream));
  const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  // Kept and dropped notices together must reach the number pushed before the first one is read;
  // reading earlier would make room in the queue and change how many are dropped.
  while (plat::ui::QueuedMessageCount(hwnd_) + plat::ui::DroppedMessageCount(hwnd_) < pushed) {
    ASSERT_LT(std::chrono::steady_clock::now(), guard) << "the notices did not come";
    // The result is not needed, because the loop condition counts again after each short wait.
    plat::ui::MsgWaitForWindowCount(hwnd_, kept, 5);
  }
  EXPECT_EQ(plat::ui::DroppedMessageCount(hwnd_), pushed - kept);
  // The kept notices are the oldest, in the order they were sent. When the queue is full, the new
  // notice is the one that is dropped.
  for (std::size_t i = 0; i < kept; ++i) {
    const auto g = Next();
    ASSERT_TRUE(g);
    const std::string want =
        "[alice]\tC\t" + std::to_string(1000 + i) + "\tAlerting\tTerminator\tc" + std::to_string(i);
    ASSERT_EQ(g->text, want);
    ASSERT_EQ(g->wParam, want.size());
  }
  // The session goes on: the next notice gets through again.
  ASSERT_TRUE(server_.PushCall("alice", {"after", "1", "Active", "Terminator", ""}));
  EXPECT_EQ(ReadUntil("[alice]\tC\t1\tActive\tTerminator\tafter").size(), 1u);
}

// One count of 300, one that fills the queue exactly and drops nothing, and one that goes five
// over and must report five dropped.
INSTANTIATE_TEST_SUITE_P(Counts, CapLateReaderTest,
                         ::testing::Values(std::size_t{300}, plat::ui::kMaxPostedMessages,
                                           plat::ui::kMaxPostedMessages + 5));

TEST_F(CapSessionTest, AfterTheServerClosesCommandsNeedAConnection) {
  LoginOk("alice", "pw-alice");
  ASSERT_TRUE(server_.Close("alice"));
  const auto g = Next();
  ASSERT_TRUE(g);
  // Unlike most notices, this one has no user id in brackets before it, and it arrives under the
  // error number, not the event number.
  EXPECT_EQ(g->text, "recvAsync FD_CLOSE sendAsyncMessage");
  EXPECT_EQ(g->msg, static_cast<UINT>(testing_support::kErrorMsg));
  manager_->HandOver("alice", CommandText(CallAction::kDial, "1"));
  EXPECT_EQ(Next()->text, K("[alice]먼저 Connect를 하셔야 합니다!"));
  // Still listed: a new Login is refused until the host logs the user out.
  EXPECT_EQ(Login("alice", "pw-alice"), 0);
  EXPECT_EQ(Next()->text, K("[alice]로그인 실패 (오류원인=작업 수행중)"));
  EXPECT_EQ(manager_->Logout("alice"), 1);
  EXPECT_EQ(Next()->text, "[alice]Logout OK!");
}

// A reset connection gives two messages: the error with its code, then one under the error number
// with no text and a wParam of 0. A host must therefore check that there is a text before it reads
// one.
TEST_F(CapSessionTest, AFailedReceivePostsItsErrorAndTheNoticeWithoutText) {
  LoginOk("alice", "pw-alice");
  ASSERT_TRUE(server_.Reset("alice"));
  const auto error = Next();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->text, "[alice]Message Receive Error! WASErrorCode=[10054]");
  const auto empty = Next();
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->msg, static_cast<UINT>(testing_support::kErrorMsg));
  EXPECT_FALSE(empty->hasText);
  EXPECT_EQ(empty->wParam, 0u);
  manager_->HandOver("alice", CommandText(CallAction::kReDial, ""));
  EXPECT_EQ(Next()->text, K("[alice]먼저 Connect를 하셔야 합니다!"));
}

TEST_F(CapSessionTest, LogoutWhileTheLoginWaitsStopsIt) {
  // A minute is longer than any wait in this test, so the login can end in time only if Logout
  // interrupts the worker's wait for its reply.
  WriteSettings("ReplyTimeoutMs=60000\n");
  server_.SilenceRegisterAuthentications(1);
  ASSERT_EQ(Login("alice", "pw-alice"), 1);
  // Makes sure that the first request is out, and so that Logout meets a login in progress and not
  // one that has yet to begin.
  ASSERT_TRUE(
      server_.WaitReceived([](const auto& r) { return !r.empty(); }, std::chrono::seconds(20)));
  EXPECT_EQ(manager_->Logout("alice"), 1);
  // The notice of the logout must be the only one: a stopped login reports neither a timeout nor a
  // failure.
  EXPECT_EQ(ReadUntil("[alice]Logout OK!"), Strings{"[alice]Logout OK!"});
  EXPECT_FALSE(Next(hwnd_, std::chrono::milliseconds(300)));
  EXPECT_EQ(server_.CountReceived("registerRequest"), 0);
  // The stopped session is freed once its threads have been joined.
  manager_->JoinRetired();
  EXPECT_EQ(manager_->RetiredCount(), 0u);
  LoginOk("alice", "pw-alice");  // and the user can log in again
}

// BuildDocument counts values and does not look at their content, so an empty number fills its
// placeholder like any other and the document is sent.
TEST_F(CapSessionTest, AnEmptyDialNumberStillGoesOut) {
  LoginOk("alice", "pw-alice");
  manager_->HandOver("alice", CommandText(CallAction::kDial, ""));
  ASSERT_TRUE(WaitAction("Dial", ""));
}

TEST_F(CapSessionTest, ValuesAreEscapedAndTheApplicationIdIsASetting) {
  WriteSettings("ReplyTimeoutMs=300\nApplicationId=app<&>\n");
  server_.AddAccount({"a&b<\"'>", "pw", "", false});
  LoginOk("a&b<\"'>", "pw");
  const auto r = server_.Received();
  EXPECT_EQ(r[0].id, "a&b<\"'>");
  // The raw bytes show that the id was escaped on the wire, while the parsed id above shows that
  // the receiver gets back what the host gave.
  EXPECT_NE(r[0].raw.find("<id>a&amp;b&lt;&quot;&apos;&gt;</id>"), std::string::npos);
  EXPECT_EQ(r[0].applicationId, "app<&>");
  // The session is found by the user id as the host wrote it, not by its escaped form.
  manager_->HandOver("a&b<\"'>", CommandText(CallAction::kHold, "x</actionParam>"));
  ASSERT_TRUE(WaitAction("Hold", "x</actionParam>"));
}

TEST_F(CapSessionTest, IdleSessionSendsAKeepAliveAndForwardsTheAnswer) {
  // The short receive wait makes the receive loop come round often, so it soon sees the shifted
  // clock.
  WriteSettings("ReplyTimeoutMs=300\nReceiveWaitMs=50\n");
  LoginOk("alice", "pw-alice");
  plat::ShiftClock(std::chrono::seconds(61));
  const bool sent = server_.WaitReceived(
      [](const auto& r) {
        for (const auto& x : r)
          if (x.commandType == "serverStatusRequest" && x.userUid == "uid-alice") return true;
        return false;
      },
      std::chrono::seconds(20));
  // Comes before the ASSERT, so that a keep-alive that was not sent cannot leave the clock shifted
  // for the tests that follow.
  plat::ResetClock();
  ASSERT_TRUE(sent);
  const auto g = Next();
  ASSERT_TRUE(g);
  EXPECT_EQ(g->text.rfind("[alice]<?xml", 0), 0u);
  EXPECT_NE(g->text.find("serverStatusResponse"), std::string::npos);
}

TEST_F(CapSessionTest, AFailedThreadStartDoesNotDisableTheLibrary) {
  CThread::FailNextStartsForTest(1);
  EXPECT_EQ(Login("alice", "pw-alice"), 0);
  EXPECT_FALSE(Next(hwnd_, std::chrono::milliseconds(50)));
  // This would be refused as a duplicate if the failed attempt had left the user listed.
  LoginOk("alice", "pw-alice");
}

// Bad arguments are refused by the return value alone. No notice is posted, unlike for a duplicate
// login, which returns 0 as well but tells the window why. The values used lie beyond the bounds
// and do not mark where these are.
TEST_F(CapSessionTest, ArgumentsOverTheirBoundsAreRefused) {
  const std::string id41(41, 'u'), long80(80, 's');
  EXPECT_EQ(Login(id41.c_str(), "pw"), 0);
  EXPECT_EQ(manager_->Login(long80.c_str(), server_.port(), hwnd_, 1, 2, "alice", "pw"), 0);
  EXPECT_EQ(Login("alice", long80.c_str()), 0);
  EXPECT_EQ(manager_->Login(nullptr, 1, hwnd_, 1, 2, "alice", "pw"), 0);
  EXPECT_FALSE(Next(hwnd_, std::chrono::milliseconds(50)));
}

// Server values far over their fields: the step fails with its usual notices,
// and a long cause is cut to the notice bound (run under ASan as well).
TEST_F(CapSessionTest, LongNonceUidAndCauseAreBounded) {
  server_.SetNonce(std::string(5000, 'n'));
  ASSERT_EQ(Login("alice", "pw-alice"), 1);
  EXPECT_EQ(ReadUntil("[alice]Logout OK!"),
            (Strings{K("[alice]로그인실패! (오류원인=인증등록)\n"), "[alice]Logout OK!"}));
  // A usable nonce again, so that the next login gets past the authentication and fails on its uid
  // instead.
  server_.SetNonce("ok");

  // The password is right here; it is the 5000-byte uid in the reply that makes the registration
  // step fail, with the same notice that a wrong password ends in.
  server_.AddAccount({"bob", "pw-bob", std::string(5000, 'u'), false});
  ASSERT_EQ(Login("bob", "pw-bob"), 1);
  EXPECT_EQ(ReadUntil("[bob]Logout OK!"),
            (Strings{K("[bob]로그인실패! (오류원인=등록요청-아이디나 패스워드를 확인하세요.)\n"),
                     "[bob]Logout OK!"}));

  std::string cause;
  for (int i = 0; i < 3000; ++i) cause += K("가");
  server_.SetAuthenticationFailure(cause);
  ASSERT_EQ(Login("alice", "pw-alice"), 1);
  const Strings seen = ReadUntil("[alice]Logout OK!");
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_LE(seen[0].size(), kNoticeBytes - 1);  // cut at a character boundary
  // Hangul takes two bytes a character, so a cut that keeps characters whole may leave one byte
  // unused. Either of two lengths is therefore right, depending on how many bytes come before the
  // first one.
  EXPECT_GE(seen[0].size(), kNoticeBytes - 2);
  EXPECT_EQ(seen[0].rfind(K("[alice]Authentication 등록 오류! (오류원인=가가"), 0), 0u);
  EXPECT_EQ(seen[1], K("[alice]로그인실패! (오류원인=인증등록)\n"));
}

TEST_F(CapSessionTest, AReplyWithoutUserUidFailsAtTheAcknowledgement) {
  server_.AddAccount({"bob", "pw-bob", "", true});
  ASSERT_EQ(Login("bob", "pw-bob"), 1);
  EXPECT_EQ(ReadUntil("[bob]Logout OK!"),
            (Strings{K("[bob]먼저 Login을 하셔야 합니다!"), K("[bob]먼저 Login을 하셔야 합니다!()"),
                     K("[bob]연결실패! (오류원인=승인 Protocol 전송시 에러가 발생했습니다)"),
                     "[bob]Logout OK!"}));
}

TEST_F(CapSessionTest, AnUnreachableServer) {
  sim::CapServer closed;  // bound and stopped: nothing listens on its port
  // Port 0 lets the system choose a free port. Stopping the server afterwards leaves a port number
  // at which a connection is refused.
  ASSERT_EQ(closed.Start(server_.address(), 0), 0);
  const int port = closed.port();
  closed.Stop();
  ASSERT_EQ(manager_->Login(server_.address().c_str(), port, hwnd_, testing_support::kEventMsg,
                            testing_support::kErrorMsg, "alice", "pw"),
            1);
  EXPECT_EQ(ReadUntil("[alice]Logout OK!"),
            (Strings{"[alice]Connect Error! WSAErrorCode=[10061]",
                     K("[alice]먼저 Connect를 하셔야 합니다!\n"), "[alice]Logout OK!"}));
}

// A server that answers the first request with a reply that never ends: the
// whole reply is bounded from the request's send, not each read.
TEST_F(CapSessionTest, ALoginReplyThatNeverEndsIsBoundedFromItsSend) {
  const struct {
    const char* name;
    std::string piece;  // sent again and again, never a closing tag
    // The pauses are short, so a time limit that began anew with each read would keep being
    // renewed and the login would not end. The second case sends at most 100 pieces a second,
    // about 410 KB, and so also tests a reply that grows fast.
    std::chrono::milliseconds every;
  } cases[] = {{"1 byte at a time", "<", std::chrono::milliseconds(20)},
               {"4 KB every 10 ms", std::string(4096, 'x'), std::chrono::milliseconds(10)}};
  for (const auto& c : cases) {
    plat::net::TcpListener listener;
    ASSERT_EQ(listener.Listen(server_.address(), 0), 0);
    std::atomic<bool> done{false};
    std::thread peer([&] {
      plat::net::TcpSocket s;
      if (listener.Accept(s, std::chrono::seconds(20)) != 0) return;
      char buf[4096];
      std::string got;
      int err = 0;
      // TCP may deliver the request in pieces, so the peer reads on until the closing tag before
      // it starts to answer.
      while (got.find("</CapDocument>") == std::string::npos) {
        const int n = s.Recv(buf, sizeof buf, &err);
        if (n <= 0) return;
        got.append(buf, static_cast<std::size_t>(n));
      }
      const std::string head = "<?xml version=\"1.0\"?>\r\n<CapDocument>\r\n";
      if (s.SendAll(head.data(), static_cast<int>(head.size())) != 0) return;
      // Ends when the test sets done or when sending fails because the client has closed its side.
      while (!done.load() && s.SendAll(c.piece.data(), static_cast<int>(c.piece.size())) == 0)
        std::this_thread::sleep_for(c.every);  // the server's pace, not a wait of the test
    });
    ASSERT_EQ(
        manager_->Login(server_.address().c_str(), listener.port(), hwnd_,
                        testing_support::kEventMsg, testing_support::kErrorMsg, "alice", "pw"),
        1);
    EXPECT_EQ(ReadUntil("[alice]Logout OK!"),
              (Strings{"[alice]WSAGetLastError WSAETIMEDOUT",
                       K("[alice]로그인실패! (오류원인=인증등록)\n"), "[alice]Logout OK!"}))
        << c.name;
    // Set before the join, so that the peer's loop has an end even while its sends still succeed.
    // The thread uses the listener, done and c by reference and must be finished before they go
    // out of scope.
    done.store(true);
    peer.join();
  }
}

// Counts the process's open descriptors through the Linux /proc directory. The one opened to read
// that directory is counted as well, in every call alike, so two results can be compared though
// neither is exact.
int OpenDescriptors() {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)e;
    ++n;
  }
  return n;
}

// Many short connections: the stand-in closes each one that ended, so it
// keeps accepting and holds no descriptor for them.
TEST_F(CapSessionTest, TheStandInClosesEndedConnections) {
  const std::string request = sim::CapServer::Document(
      "<command commandType=\"registerAuthentication\"><commandData>"
      "<user userType=\"CallClient\"><id>alice</id></user></commandData></command>");
  // A fatal assertion in here returns from the lambda only. The loop below wraps the call in
  // ASSERT_NO_FATAL_FAILURE so that the first failed round ends the test.
  auto exchange = [&] {
    plat::net::TcpSocket s;
    ASSERT_EQ(s.Connect(server_.address(), server_.port(), std::chrono::seconds(10)), 0);
    ASSERT_EQ(s.SendAll(request.data(), static_cast<int>(request.size())), 0);
    std::string got;
    char buf[4096];
    int err = 0;
    while (got.find("</CapDocument>") == std::string::npos) {
      const int n = s.Recv(buf, sizeof buf, &err);
      ASSERT_GT(n, 0);
      got.append(buf, static_cast<std::size_t>(n));
    }
  };
  // One exchange runs before the first count, so that anything opened once on first use is part of
  // the baseline and not taken for a leak.
  exchange();
  ASSERT_TRUE(server_.WaitOpenConnections(0, std::chrono::seconds(20)));
  const int before = OpenDescriptors();
  constexpr int kRounds = 700;
  for (int i = 0; i < kRounds; ++i) ASSERT_NO_FATAL_FAILURE(exchange());
  ASSERT_TRUE(server_.WaitOpenConnections(0, std::chrono::seconds(20)));
  // The 700 rounds and the one before the baseline: 701.
  EXPECT_EQ(server_.Connections(), kRounds + 1);
  EXPECT_LE(OpenDescriptors(), before);
  // And a login still gets through.
  LoginOk("alice", "pw-alice");
}

}  // namespace
}  // namespace drovel
