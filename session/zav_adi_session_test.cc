// The session engine against a small scripted gateway on a loopback address
// of this test process.
#include "session/zav_adi_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/base/clock.h"
#include "platform/base/codepage.h"
#include "platform/net/readiness.h"
#include "platform/net/socket.h"
#include "platform/net/socket_error.h"
#include "protocol/codes.h"
#include "protocol/packet_parser.h"
#include "protocol/packet_writer.h"
#include "sim/web/loopback.h"

namespace vonaril {
namespace {

using namespace std::chrono_literals;

// One decoded message. The map keeps one value per tag, so when a tag repeats the last one read
// wins; bytes keeps the whole message, header included, for exact comparisons.
struct Packet {
  int op = 0, seq = 0;
  std::string bytes;
  std::map<int, std::string> tags;
};

// Splits a complete message. In the header 0030000007, operation 3 and sequence 0 take three
// digits each and the body length 7 takes the last four. The length digits are not read here: the
// body is simply what follows the header, so the caller must pass exactly one message.
Packet Decode(std::string bytes) {
  Packet p;
  p.op = std::stoi(bytes.substr(0, 3));
  p.seq = std::stoi(bytes.substr(3, 3));
  const char* body = bytes.data() + kHeaderLen;
  int len = static_cast<int>(bytes.size()) - kHeaderLen, pos = 0, tag = 0;
  char value[kMaxValueLen + 1];
  while (pos < len && CPacketParser::ReadTag(body, len, pos, tag, value)) p.tags[tag] = value;
  // Moved only after the loop, because body points into these bytes.
  p.bytes = std::move(bytes);
  return p;
}

// Takes a list of pairs, not a map, so that tags keep their order and may repeat, which the phone
// list reply depends on.
std::string Build(int op, int seq, std::initializer_list<std::pair<int, std::string>> tags) {
  CPacketWriter w;
  for (const auto& [t, v] : tags) w.AddTag(t, v.c_str());
  // The header carries the body length, so it can be set only once the tags are in.
  w.SetHeader(op, seq, w.BodyLen());
  int n;
  const char* d = w.GetPacket(n);
  // Copies the bytes out, since the pointer comes from the local writer that ends with this
  // function.
  return std::string(d, static_cast<std::size_t>(n));
}

// A gateway that accepts on 9326 of its own address, one connection at a
// time, records every packet and answers through a script.
class ScriptedGateway {
 public:
  using Script = std::function<void(ScriptedGateway&, const Packet&)>;

  explicit ScriptedGateway(std::string address) : address_(std::move(address)) {}
  ~ScriptedGateway() { Stop(); }

  // Listens on the caller's thread before the serving thread starts, so a client may connect as
  // soon as this returns true. A failed listen starts no thread.
  bool Start(int port = kGatewayPortBase) {
    if (listener_.Listen(address_, port) != 0) return false;
    thread_ = std::thread([this] { Run(); });
    return true;
  }
  void Stop() {
    // The signal ends both the accept wait and the read wait, so the join cannot hang on an idle
    // client. The listener is closed after the join because Run still uses it until then.
    stop_.Signal();
    if (thread_.joinable()) thread_.join();
    listener_.Close();
  }
  void SetScript(Script s) {
    std::lock_guard<std::mutex> lock(mu_);
    script_ = std::move(s);
  }
  // Usable from a test or from a script on the serving thread. With no open connection the bytes
  // are silently dropped.
  void Write(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(mu_);
    if (conn_.IsOpen()) conn_.SendAll(bytes.data(), static_cast<int>(bytes.size()));
  }
  // Ends the current connection from this side.
  void Drop() {
    std::lock_guard<std::mutex> lock(mu_);
    // Only shuts the socket down; Serve notices the end of the stream and closes it, so the
    // descriptor is not pulled away from the thread that reads it.
    conn_.Shutdown();
  }
  std::vector<Packet> Received() {
    std::lock_guard<std::mutex> lock(mu_);
    return received_;
  }
  int Connections() const { return connections_.load(); }
  // Polls the full history, which is never cleared, so a packet of the same operation received
  // earlier satisfies the wait at once. Use it for an operation the test has not seen yet.
  bool WaitFor(int op, std::chrono::milliseconds t = 5000ms) {
    auto until = std::chrono::steady_clock::now() + t;
    while (std::chrono::steady_clock::now() < until) {
      for (const Packet& p : Received())
        if (p.op == op) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

 private:
  void Run() {
    while (!stop_.IsSignalled()) {
      plat::net::TcpSocket s;
      // The timeout brings the loop back to check the stop flag at least every 100 ms while no
      // client arrives.
      if (listener_.Accept(s, 100ms, &stop_) != 0) continue;
      {
        std::lock_guard<std::mutex> lock(mu_);
        conn_ = std::move(s);
      }
      // Counted before any packet is read, so a test that has seen a packet of the second
      // connection also sees a count of 2.
      ++connections_;
      Serve();
    }
  }
  // Reads whole messages until the peer leaves, a read fails or Stop signals. A further client is
  // not accepted before this returns, which is why tests drop an old engine before logging in with
  // a new one.
  void Serve() {
    for (;;) {
      if (plat::net::WaitReadable(conn_.fd(), -1ms, &stop_) != plat::net::WaitResult::kReady) break;
      char head[kHeaderLen];
      bool closed = false;
      if (conn_.RecvExact(head, kHeaderLen, &closed) != 0 || closed) break;
      int len = std::atoi(std::string(head + 6, 4).c_str());
      std::string bytes(head, kHeaderLen);
      bytes.resize(static_cast<std::size_t>(kHeaderLen + len));
      // A message with length 0, such as the heartbeat answer, has no body to read.
      if (len && (conn_.RecvExact(bytes.data() + kHeaderLen, len, &closed) != 0 || closed)) break;
      Packet p = Decode(bytes);
      Script script;
      {
        std::lock_guard<std::mutex> lock(mu_);
        // Recorded before the script answers: once a test sees the engine react to an answer, the
        // request behind it is already in Received().
        received_.push_back(p);
        script = script_;
      }
      // Runs on a copy and without mu_, because scripts call Write, which takes the same
      // non-recursive mutex.
      if (script) script(*this, p);
    }
    std::lock_guard<std::mutex> lock(mu_);
    conn_.Close();
  }

  std::string address_;
  plat::net::TcpListener listener_;
  plat::net::ReadinessEvent stop_;
  std::thread thread_;
  std::mutex mu_;
  plat::net::TcpSocket conn_;
  Script script_;
  std::vector<Packet> received_;
  std::atomic<int> connections_{0};
};

// A gateway that answers the session's requests the happy way.
void HappyGateway(ScriptedGateway& g, const Packet& p) {
  const std::string seq = std::to_string(p.seq);
  switch (p.op) {
    case OP_PARTNER_AUTH:
      // With connect option 11 the engine goes on to the login after 0001; the refusal test sends
      // 0000 instead and the login ends there.
      g.Write(Build(p.op, p.seq, {{TAG_RESULT, "0"}, {TAG_PARTNER_AUTH_RESULT, "0001"}}));
      break;
    case OP_LOGIN:
      g.Write(
          Build(p.op, p.seq, {{TAG_RESULT, "0"}, {TAG_SESSION_ID, "SID42"}, {TAG_ENTRY_ID, "77"}}));
      break;
    case OP_USERPOS_LIST:
      g.Write(Build(p.op, p.seq,
                    {{TAG_RESULT, "0"},
                     {TAG_DATA_NUM, "2"},
                     {TAG_POSITION_CODE, "501"},
                     {TAG_PHONE, "07011112222"},
                     {TAG_PRICE_CODE, "2"},
                     {TAG_POSITION_CODE, "502"},
                     {TAG_PHONE, "07033334444"},
                     {TAG_PRICE_CODE, "7"}}));
      break;
    case OP_USERPOS_SEL:
      g.Write(Build(p.op, p.seq,
                    {{TAG_RESULT, "0"}, {TAG_POSITION_CODE, p.tags.at(TAG_POSITION_CODE)}}));
      break;
    case OP_MACADDR_CHECK:
      g.Write(Build(p.op, p.seq, {{TAG_RESULT, "0"}, {TAG_MAC_AUTH_RESULT, "0"}}));
      break;
    case OP_PUBLICIP_GET:
      g.Write(Build(p.op, p.seq, {{TAG_RESULT, "0"}, {TAG_IP_ADDR, "203.0.113.5"}}));
      break;
    case OP_LOCALIP_SET:
    case OP_LOGOUT:
    case OP_PARTNER_MEMBER_SET:
      g.Write(Build(p.op, p.seq, {{TAG_RESULT, "0"}, {TAG_POSITION_CODE, "0"}}));
      break;
    case OP_RELOGIN:
      g.Write(
          Build(p.op, p.seq,
                {{TAG_RESULT, "0"}, {TAG_PARTNER_AUTH_RESULT, "0000"}, {TAG_SESSION_ID, "SID43"}}));
      break;
    default:
      break;
  }
}

// Records every event as one line.
class Recorder : public ISessionCallbacks {
 public:
  void Event_Login(const std::string& pw, int r, int s, const std::string& par,
                   const std::string& msg, std::span<const UserPosRow> phones) override {
    std::string line = "Login ";
    line += std::to_string(r);
    line += ' ';
    line += std::to_string(s);
    line += " [";
    line += par;
    line += "] n=";
    line += std::to_string(phones.size());
    for (const auto& ph : phones) {
      line += ' ';
      line += std::to_string(ph.nPosition);
      line += ':';
      line += ph.szPhone;
    }
    // Stored before Add, whose lock makes it visible: a test that has waited for the Login line
    // can then read it without locking.
    lastMessage = msg;
    Add(pw, line);
  }
  void Event_SetUsingPhone(const std::string& pw, int r, int s, const std::string& phone,
                           const std::string& price, int, int, int, int) override {
    // Empty phone and price still leave their separators, so a refusal with result 6 reads
    // "SetUsingPhone 103 6" followed by two spaces.
    Add(pw,
        "SetUsingPhone " + std::to_string(r) + " " + std::to_string(s) + " " + phone + " " + price);
  }
  void Event_Logout(const std::string& pw, int r) override {
    Add(pw, "Logout " + std::to_string(r));
  }
  void Event_LogoutNoti(const std::string& pw, const std::string& reason) override {
    Add(pw, "LogoutNoti " + reason);
  }
  void Event_LoginState(const std::string& pw, int s, int d) override {
    Add(pw, "LoginState " + std::to_string(s) + " " + std::to_string(d));
  }
  void Event_HeartBeat(const std::string& pw, int) override { Add(pw, "HeartBeat"); }

  // Looks at past events too, then sleeps until a new one arrives. The prefix needs care: "Login "
  // with its space does not match a LoginState line, and "Logout 0" does not match LogoutNoti.
  bool WaitFor(const std::string& prefix, std::chrono::milliseconds t = 5000ms) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, t, [&] {
      for (const auto& e : events_)
        if (e.rfind(prefix, 0) == 0) return true;
      return false;
    });
  }
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> lock(mu_);
    return events_;
  }
  int Count(const std::string& prefix) {
    int n = 0;
    for (const auto& e : Events()) n += e.rfind(prefix, 0) == 0;
    return n;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mu_);
    events_.clear();
  }
  std::string password;
  std::string lastMessage;

 private:
  void Add(const std::string& pw, std::string line) {
    std::lock_guard<std::mutex> lock(mu_);
    // A callback with a foreign password gets a line that no expected prefix matches, so the
    // waiting test times out instead of passing.
    if (pw != password) line = "WRONG PASSWORD " + line;
    events_.push_back(std::move(line));
    cv_.notify_all();
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> events_;
};

// Polls for an exact pair of state and detail. Tests need it after an event because the state can
// change a little later than the callback.
bool WaitState(CZavAdiSession& s, int state, int detail, std::chrono::milliseconds t = 5000ms) {
  auto until = std::chrono::steady_clock::now() + t;
  while (std::chrono::steady_clock::now() < until) {
    if (s.LoginState() == std::make_pair(state, detail)) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The address belongs to this test process, so the fixed gateway port does not collide with
    // tests running in parallel.
    address_ = sim::PerProcessLoopback(3);
    gateway_ = std::make_unique<ScriptedGateway>(address_);
    ASSERT_TRUE(gateway_->Start());
    gateway_->SetScript(HappyGateway);
  }
  void TearDown() override {
    // The engine goes first, while the gateway and the recorder it talks to still exist. The clock
    // is reset last so that a shift made by one test does not reach the next.
    session_.reset();
    gateway_.reset();
    plat::ResetClock();
  }

  // Builds the engine on first use. After session_.reset() the next call makes a fresh one with
  // the same options, which the table tests use to start each case without old flags or
  // connections.
  CZavAdiSession& Engine() {
    if (!session_) {
      SessionOptions o;
      o.readSettingsFile = false;
      // Nothing answers the address lookup on this address: the fallback is used.
      o.settings.serviceHost = address_;
      o.settings.fallbackGateway = address_;
      o.settings.connectTimeoutMs = 2000;
      o.settings.lookupTimeoutMs = 2000;
      // Short timings keep the tests quick: silence is checked every 50 ms, so moving the clock
      // takes effect almost at once.
      o.timings.checkInterval = 50ms;
      o.timings.reloginWait = 300ms;
      o.debugSettingsPath = "/nonexistent/Vonaril_Debug.ini";
      // A fixed password lets the recorder check the one handed to each callback; both strings
      // must stay equal.
      o.makePassword = [] { return std::string("cb-password-for-tests-0123456789abcd"); };
      o.identityList = [] { return std::string("02-00-00-00-00-01;HDS_    1234;"); };
      o.localIp = [] { return std::string("192.0.2.10"); };
      rec_.password = "cb-password-for-tests-0123456789abcd";
      session_ = std::make_unique<CZavAdiSession>(rec_, std::move(o));
    }
    return *session_;
  }

  LoginParams Params(int autoRelogin = 0) {
    LoginParams p;
    p.nConnectOpt = 11;
    p.partnerCode = "PT01";
    p.partnerPassword = "partnerpw1";
    p.nLoginIDType = 1;
    p.loginId = "user0001";
    p.loginPassword = "secret99";
    p.bAutoReloginOpt = autoRelogin;
    return p;
  }

  // Brings the engine to a logged-in state with an answered activation. It returns void because
  // the ASSERT macros leave through a plain return. The last wait accepts any SetUsingPhone
  // result, so the refusal cases can use it too.
  void LoginAndActivate(int autoRelogin = 0) {
    int detail = -1;
    ASSERT_EQ(Engine().Login(Params(autoRelogin), &detail), 0);
    ASSERT_TRUE(rec_.WaitFor("Login 0 0"));
    ASSERT_EQ(Engine().StartUsingPhone(501), 0);
    ASSERT_TRUE(rec_.WaitFor("SetUsingPhone"));
  }

  std::string address_;
  std::unique_ptr<ScriptedGateway> gateway_;
  Recorder rec_;
  std::unique_ptr<CZavAdiSession> session_;
};

TEST_F(SessionTest, LoginActivationAndLogout) {
  int detail = -1;
  ASSERT_EQ(Engine().Login(Params(), &detail), 0);
  EXPECT_EQ(detail, 0);
  EXPECT_EQ(Engine().LastPort(), 9326);
  ASSERT_TRUE(rec_.WaitFor("Login "));
  EXPECT_EQ(rec_.Events().back(), "Login 0 0 [] n=2 501:07011112222 502:07033334444");
  EXPECT_EQ(Engine().LoginState(), std::make_pair(100, 0));
  EXPECT_TRUE(Engine().Flags().partnerAuthenticated && Engine().Flags().loggedIn);

  std::vector<Packet> got = gateway_->Received();
  // Guards the indexing below. The three packets must already be there, since the Login event
  // comes after the answer to the third.
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got[0].op, OP_PARTNER_AUTH);
  EXPECT_EQ(got[0].tags[TAG_MAC_ADDR], "02-00-00-00-00-01;HDS_    1234;");
  EXPECT_EQ(got[1].op, OP_LOGIN);
  EXPECT_EQ(got[1].tags[TAG_PASSWORD], "secret99");  // ID type 1: no client login
  EXPECT_EQ(got[1].tags[TAG_INTERNAL_IP_ADDR], "192.0.2.10");
  EXPECT_EQ(got[2].op, OP_USERPOS_LIST);
  EXPECT_EQ(got[2].tags[TAG_SESSION_ID], "SID42");

  ASSERT_EQ(Engine().StartUsingPhone(501), 0);
  ASSERT_TRUE(rec_.WaitFor("SetUsingPhone"));
  // The list gave position 501 the price code 2, which reaches the client as BASI.
  EXPECT_EQ(rec_.Events().back(), "SetUsingPhone 0 0 07011112222 BASI");
  SessionFlags f = Engine().Flags();
  EXPECT_TRUE(f.phoneSelected && f.identityVerified && f.publicAddressKnown &&
              f.localAddressRegistered);
  EXPECT_EQ(Engine().PublicIp(), "203.0.113.5");
  // Waited for separately, because the event alone does not show that this request has reached the
  // gateway.
  ASSERT_TRUE(gateway_->WaitFor(OP_PARTNER_MEMBER_SET));

  ASSERT_EQ(Engine().Logout(), 0);
  ASSERT_TRUE(rec_.WaitFor("Logout 0"));
  EXPECT_TRUE(WaitState(Engine(), -12, 0));
  EXPECT_FALSE(Engine().Running());
  EXPECT_FALSE(Engine().Flags().loggedIn);
  for (const auto& e : rec_.Events()) EXPECT_EQ(e.find("WRONG"), std::string::npos) << e;
}

TEST_F(SessionTest, HeartbeatIsAnsweredWithExactBytesAndRaisesItsEvent) {
  LoginAndActivate();
  // The counter is static and shared by engines of the whole process, so only the difference is
  // tested.
  const int before = CZavAdiSession::HeartbeatCount();
  gateway_->Write(
      "0030000007"
      "0010010");  // operation 3, sequence 0, a 7-byte body
  ASSERT_TRUE(rec_.WaitFor("HeartBeat"));
  ASSERT_TRUE(gateway_->WaitFor(OP_HEARTBEAT));
  for (const Packet& p : gateway_->Received()) {
    if (p.op == OP_HEARTBEAT) {
      EXPECT_EQ(p.bytes, "0030000000");
    }
  }
  EXPECT_EQ(CZavAdiSession::HeartbeatCount(), before + 1);

  // Another body length: dispatched, but not answered.
  gateway_->Write(
      "0030000010"
      "0010010001");
  // A missing answer cannot be waited for, so the test allows some time and then counts: still the
  // one answer to the 7-byte heartbeat.
  std::this_thread::sleep_for(100ms);
  int answers = 0;
  for (const Packet& p : gateway_->Received()) answers += p.op == OP_HEARTBEAT;
  EXPECT_EQ(answers, 1);
}

// Breaks one step of the login chain per case. The first number of the event tells the step (420
// partner, 1 login, 104 phone list), the second is the gateway's result; both must arrive in a
// single Login event before the connection closes.
TEST_F(SessionTest, LoginChainRefusalsEndInOneEventAndClose) {
  struct Case {
    const char* name;
    int connectOpt;
    int op;
    // When set, it is sent as the partner authentication value beside result 0, and the result
    // field below is not used.
    std::string answerTail;  // tags after TAG_RESULT
    int result;
    const char* event;
  } cases[] = {
      {"partner refused", 11, OP_PARTNER_AUTH, "", 5, "Login 420 5 [] n=0"},
      {"regular partner on port option 11", 11, OP_PARTNER_AUTH, "0000", 0,
       "Login 420 0 [-901] n=0"},
      {"login refused", 11, OP_LOGIN, "", 7, "Login 1 7 [] n=0"},
      {"phone list refused", 11, OP_USERPOS_LIST, "", 9, "Login 104 9 [] n=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gateway_->SetScript([&](ScriptedGateway& g, const Packet& p) {
      // Steps other than the one under test succeed, so the chain really gets that far.
      if (p.op != c.op) return HappyGateway(g, p);
      if (c.op == OP_PARTNER_AUTH && !c.answerTail.empty()) {
        g.Write(Build(p.op, p.seq, {{TAG_RESULT, "0"}, {TAG_PARTNER_AUTH_RESULT, c.answerTail}}));
      } else {
        g.Write(
            Build(p.op, p.seq, {{TAG_RESULT, std::to_string(c.result)}, {TAG_SESSION_ID, "x"}}));
      }
    });
    rec_.Clear();
    session_.reset();
    LoginParams p = Params();
    p.nConnectOpt = c.connectOpt;
    int detail = 0;
    ASSERT_EQ(Engine().Login(p, &detail), 0);
    ASSERT_TRUE(rec_.WaitFor("Login "));
    // Waiting for the close before counting gives a second Login event the chance to show up.
    EXPECT_TRUE(WaitState(Engine(), -12, 0));
    EXPECT_EQ(rec_.Count("Login "), 1);
    EXPECT_EQ(rec_.Events().back(), c.event);
    EXPECT_FALSE(Engine().Running());
    EXPECT_FALSE(Engine().Flags().partnerAuthenticated);
    if (std::string(c.name).find("regular") != std::string::npos) {
      // The engine delivers the text in the ANSI code page. It tells the caller to pass 12 to
      // Login() where this case passed 11.
      EXPECT_EQ(
          plat::AnsiToUtf8(rec_.lastMessage),
          "라이브러리 연동 인증이 정식 인증 상태임으로 Login() 함수 호출 시 12를 사용해야 합니다.");
    }
  }
}

// Stops activation at a chosen step. Before a phone is resolved the event has empty phone and
// price; afterwards it carries both, and phoneSelected stays true although the later step failed.
TEST_F(SessionTest, ActivationEndsOnRefusalsAndUnknownPosition) {
  struct Case {
    const char* name;
    int op;
    std::string resultTag;
    std::string extraValue;
    const char* event;
    bool phoneSelected;
  } cases[] = {
      {"select refused", OP_USERPOS_SEL, "6", "", "SetUsingPhone 103 6  ", false},
      {"select names a position outside the list", OP_USERPOS_SEL, "0", "999",
       "SetUsingPhone 103 0  ", false},
      {"this PC is not authorised", OP_MACADDR_CHECK, "0", "1",
       "SetUsingPhone 312 909 07011112222 BASI", true},
      {"public address refused", OP_PUBLICIP_GET, "4", "", "SetUsingPhone 7 4 07011112222 BASI",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gateway_->SetScript([&](ScriptedGateway& g, const Packet& p) {
      if (p.op != c.op) return HappyGateway(g, p);
      int extraTag = c.op == OP_MACADDR_CHECK ? TAG_MAC_AUTH_RESULT : TAG_POSITION_CODE;
      g.Write(Build(
          p.op, p.seq,
          {{TAG_RESULT, c.resultTag}, {extraTag, c.extraValue.empty() ? "501" : c.extraValue}}));
    });
    rec_.Clear();
    session_.reset();
    LoginAndActivate();
    // Leaves room for a wrong second event before the count.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(rec_.Count("SetUsingPhone"), 1);
    EXPECT_EQ(rec_.Events().back(), c.event);
    EXPECT_EQ(Engine().Flags().phoneSelected, c.phoneSelected);
    // Only the public address case may have identityVerified set, because its identity check was
    // answered with success.
    EXPECT_FALSE(Engine().Flags().identityVerified && c.op != OP_PUBLICIP_GET);
    EXPECT_TRUE(Engine().Running());  // refusals keep the connection
  }
}

// Sends bytes that cannot be a valid message to a session at rest. Each case must end in state -5;
// the detail tells a plain close by the peer (0) from a stream the engine itself gave up on.
TEST_F(SessionTest, BrokenStreamsCloseTheConnectionAsReadFailures) {
  struct Case {
    const char* name;
    std::string bytes;
    bool drop;
    int detail;
  } cases[] = {
      {"peer closes mid-message",
       "0010050020"
       "00100",
       true, 0},
      {"garbage length field",
       "00100500x9"
       "0010010",
       false, kBrokenStreamDetail},
      {"tags run past the body",
       "0010050010"
       "0010010099",
       false, kBrokenStreamDetail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rec_.Clear();
    session_.reset();
    int detail = 0;
    ASSERT_EQ(Engine().Login(Params(), &detail), 0);
    // The bytes must not land in the middle of the login exchange, so the login has to be finished
    // first.
    ASSERT_TRUE(rec_.WaitFor("Login 0"));
    gateway_->Write(c.bytes);
    if (c.drop) gateway_->Drop();
    EXPECT_TRUE(WaitState(Engine(), -5, c.detail))
        << Engine().LoginState().first << " " << Engine().LoginState().second;
    EXPECT_FALSE(Engine().Running());
    EXPECT_FALSE(Engine().Flags().loggedIn);
  }
}

TEST_F(SessionTest, LogoutNoticeReplacesTheOtherPlaceText) {
  LoginAndActivate();
  gateway_->Write(
      Build(OP_LOGOUT_NOTI, 0,
            {{TAG_RESULT, "0"},
             {TAG_REASON, plat::Utf8ToAnsi("  다른 위치에서 로그인하여 로그아웃 되었습니다. ")}}));
  ASSERT_TRUE(rec_.WaitFor("LogoutNoti"));
  EXPECT_EQ(
      plat::AnsiToUtf8(rec_.Events().back().substr(11)),
      "현재 로그인한 계정(동일 비밀번호)으로 다른 곳에서 '강제로그인'하여 로그아웃 되었습니다.");
  EXPECT_TRUE(WaitState(Engine(), -12, 0));
  EXPECT_FALSE(Engine().Flags().loggedIn);
}

TEST_F(SessionTest, SilenceWithAutoReloginReconnectsAndRestoresThePhone) {
  LoginAndActivate(/*autoRelogin=*/1);
  ASSERT_TRUE(Engine().KeepAliveRunning());
  // Moves the platform clock only. The wait helpers read steady_clock directly, so their timeouts
  // are not used up by the shift.
  plat::ShiftClock(14s);
  ASSERT_TRUE(gateway_->WaitFor(OP_RELOGIN));
  // Detail 1 marks a session restored by relogin, where a first login gives 100 and 0. The flags
  // are read after this wait, once the restore is done.
  EXPECT_TRUE(WaitState(Engine(), 100, 1));
  EXPECT_EQ(gateway_->Connections(), 2);
  for (const Packet& p : gateway_->Received()) {
    if (p.op != OP_RELOGIN) continue;
    // The relogin has to present the session and entry of the first login; the new id SID43 is
    // taken over only from its answer.
    EXPECT_EQ(p.tags.at(TAG_SESSION_ID), "SID42");
    EXPECT_EQ(p.tags.at(TAG_ENTRY_ID), "77");
  }
  SessionFlags f = Engine().Flags();
  EXPECT_TRUE(f.loggedIn && f.phoneSelected && f.identityVerified && f.localAddressRegistered);
  EXPECT_EQ(Engine().RequestCtx().sessionId, "SID43");
}

TEST_F(SessionTest, SilenceWithoutAutoReloginIsLeftAlone) {
  LoginAndActivate(/*autoRelogin=*/0);
  EXPECT_FALSE(Engine().KeepAliveRunning());
  // More than twice the silence that triggers a reconnection above, and the 200 ms sleep covers
  // four check intervals, so a wrong reconnection would have time to start.
  plat::ShiftClock(30s);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(gateway_->Connections(), 1);
  EXPECT_EQ(Engine().LoginState(), std::make_pair(100, 0));
}

TEST_F(SessionTest, RefusedReconnectionIsReportedAndRetried) {
  LoginAndActivate(/*autoRelogin=*/1);
  gateway_.reset();  // the gateway goes away; its port refuses
  plat::ShiftClock(14s);
  // The refused attempt is reported as -92 with the socket error as detail, while the keep-alive
  // thread stays up for another try.
  EXPECT_TRUE(WaitState(Engine(), -92, plat::net::WSAECONNREFUSED));
  EXPECT_TRUE(Engine().KeepAliveRunning());  // tries again
  EXPECT_FALSE(Engine().Running());
}

// With the gateway gone before the engine exists, Login fails in the call itself: the return
// value, the detail and the state tell of it, and no callback is made.
TEST_F(SessionTest, ConnectFailureIsReturnedAndReported) {
  gateway_.reset();
  int detail = 0;
  EXPECT_EQ(Engine().Login(Params(), &detail), kErrConnectFailed);
  EXPECT_EQ(detail, plat::net::WSAECONNREFUSED);
  EXPECT_EQ(Engine().LoginState(), std::make_pair(-1, plat::net::WSAECONNREFUSED));
  EXPECT_TRUE(rec_.Events().empty());
}

TEST_F(SessionTest, NotifierReportsTheStateAndStopsWithZeroSeconds) {
  LoginParams p = Params();
  p.nLoginStateNotiSecondOpt = 1;
  int detail = 0;
  ASSERT_EQ(Engine().Login(p, &detail), 0);
  // The state report and the Login event may come in either order, so each has its own wait.
  ASSERT_TRUE(rec_.WaitFor("LoginState 100 0"));
  EXPECT_TRUE(Engine().NotifierRunning());
  ASSERT_TRUE(rec_.WaitFor("Login 0"));
  // A later Login (not logged in any more after a close) with 0 ends it.
  Engine().CloseConnection();
  p.nLoginStateNotiSecondOpt = 0;
  ASSERT_EQ(Engine().Login(p, &detail), 0);
  EXPECT_FALSE(Engine().NotifierRunning());
}

}  // namespace
}  // namespace vonaril
