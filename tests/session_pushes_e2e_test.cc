// Session operations that the gateway pushes with sequence number 0: they go
// through the notification entry, run the session's handlers and raise the
// session's events as their answers would.
#include "sim/gateway/default_answers.h"
#include "tests/session_e2e_fixture.h"

namespace vonaril::e2e {
namespace {

// Pushes session operations into a live session and compares everything the engine shows
// afterwards: event lines, login state, flags and whether it still runs. Each test logs in first
// and, where the events are compared, empties the log, so that only the effects of the push are
// counted. Drain then serves as a barrier while the connection is up; a push that ends the session
// is awaited through its state instead. A successful push may answer with a new request, so the
// peer's packets are checked as well.
TEST_F(SessionE2e, PushedSessionOperationsReachHandlersAndEvents) {
  // The phone-active line (position 11) as the activation leaves it.
  const std::string kLine = "07011110001 BASI 7 101";
  struct Case {
    const char* name;
    int op;
    sim::WireTags tags;
    std::vector<std::string> events;
    std::pair<int, int> state;
    std::string flags;
    bool running;
  };
  // Builds the answer body with one row per position, in the given order; list({14, 11}) yields
  // two rows, which the event then reports as n=2.
  const auto list = [](std::vector<int> positions) {
    std::vector<sim::WireTags> rows;
    for (int p : positions)
      rows.push_back(sim::PhoneRowTags(MakePhone(p, "0701111" + std::to_string(p), 1)));
    return sim::DefaultAnswer(OP_USERPOS_LIST, {}, rows);
  };
  // The refusals all end at -12,0 with the flags cleared, yet their event text still ends in
  // @100,0, as in the cases that leave the session running.
  const Case cases[] = {
      {"phone list that keeps the line in use",
       OP_USERPOS_LIST,
       list({14, 11}),
       {"Login 0 0 [] n=2 @100,0"},
       {100, 0},
       "111111",
       true},
      {"phone list without the line in use",
       OP_USERPOS_LIST,
       list({14}),
       {"Login 0 0 [] n=1 @100,0"},
       {100, 0},
       "110000",
       true},
      {"refused phone list",
       OP_USERPOS_LIST,
       {{TAG_RESULT, "5"}},
       {"Login 104 5 [] n=0 @100,0"},
       {-12, 0},
       "000000",
       false},
      {"refused login",
       OP_LOGIN,
       {{TAG_RESULT, "22"}},
       {"Login 1 22 [] n=0 @100,0"},
       {-12, 0},
       "000000",
       false},
      {"refused partner",
       OP_PARTNER_AUTH,
       {{TAG_RESULT, "11"}, {TAG_PARTNER_AUTH_RESULT, "9001"}},
       {"Login 420 11 [9001] n=0 @100,0"},
       {-12, 0},
       "000000",
       false},
      {"identity check",
       OP_MACADDR_CHECK,
       {{TAG_RESULT, "0"}, {TAG_MAC_AUTH_RESULT, "0"}},
       {"SetUsingPhone 312 0 " + kLine + " @100,0"},
       {100, 0},
       "111111",
       true},
      {"public address",
       OP_PUBLICIP_GET,
       {{TAG_RESULT, "0"}, {TAG_IP_ADDR, "203.0.113.9"}},
       {"SetUsingPhone 7 0 " + kLine + " @100,0"},
       {100, 0},
       "111111",
       true},
      {"local address",
       OP_LOCALIP_SET,
       {{TAG_RESULT, "0"}},
       {"SetUsingPhone 0 0 " + kLine + " @100,0"},
       {100, 0},
       "111111",
       true},
      // A position select outside the activation's request id is not its.
      {"position select",
       OP_USERPOS_SEL,
       {{TAG_RESULT, "0"}, {TAG_POSITION_CODE, "12"}},
       {},
       {100, 0},
       "111111",
       true},
      {"logout answer",
       OP_LOGOUT,
       {{TAG_RESULT, "0"}},
       {"Logout 0 @100,0"},
       {-12, 0},
       "000000",
       false},
      {"relogin answer",
       OP_RELOGIN,
       {{TAG_RESULT, "0"}, {TAG_PARTNER_AUTH_RESULT, "0000"}},
       {},
       {100, 1},
       "111111",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new peer and engine for each case, because several cases end the session and would leave
    // nothing for the next one to push into.
    StartPeer();
    ResetEngine();
    LogIn();
    Activate();
    log_.Clear();
    ASSERT_EQ(peer_->Push(c.op, c.tags), 1);
    // Drain needs a connection that still answers, so the cases that end the session wait for the
    // final state instead.
    if (c.running) {
      ASSERT_TRUE(Drain());  // the push came first on the socket: it has been dispatched
    } else {
      EXPECT_TRUE(WaitState(c.state));
    }
    EXPECT_TRUE(log_.WaitLines(c.events.size()));
    // The whole list is compared, so a repeated or additional event fails the case just as a
    // missing one does; an empty list demands silence.
    EXPECT_EQ(log_.Lines(), c.events);
    EXPECT_EQ(Engine().LoginState(), c.state);
    EXPECT_EQ(FlagText(Engine().Flags()), c.flags);
    EXPECT_EQ(Engine().Running(), c.running);
  }
}

// A pushed login step that succeeds continues the chain like its answer: the
// next request goes out and only the phone list at its end is reported.
TEST_F(SessionE2e, APushedLoginStepThatSucceedsContinuesTheChain) {
  for (int op : {OP_PARTNER_AUTH, OP_LOGIN}) {
    SCOPED_TRACE(op);
    StartPeer();
    ResetEngine();
    LogIn();
    log_.Clear();
    // Taken before the push: the login has already sent a phone list request, and a search from
    // the start would find that old one.
    const std::size_t from = peer_->PacketCount();
    sim::WireTags tags = {{TAG_RESULT, "0"}};
    if (op == OP_PARTNER_AUTH) tags.push_back({TAG_PARTNER_AUTH_RESULT, "0001"});
    // The pushed answer carries the session id the engine already holds, so the login step is
    // repeated without changing the session.
    if (op == OP_LOGIN) tags.push_back({TAG_SESSION_ID, Engine().LoginResult().szSessionId});
    ASSERT_EQ(peer_->Push(op, tags), 1);
    EXPECT_TRUE(peer_->WaitForPacket(OP_USERPOS_LIST, kWait, from));
    ASSERT_TRUE(Drain());
    EXPECT_EQ(log_.Lines(), std::vector<std::string>{"Login 0 0 [] n=3 @100,0"});
    EXPECT_TRUE(Engine().Running());
  }
}

TEST_F(SessionE2e, APushedPhoneListReplacesTheListAndKeepsTheLineInUse) {
  LogIn();
  Activate(12);
  std::vector<sim::WireTags> rows;
  // Both rows carry the same number, so only the position can tell which of them is the line in
  // use.
  for (int p : {15, 12}) rows.push_back(sim::PhoneRowTags(MakePhone(p, "07022220000", 1)));
  ASSERT_EQ(peer_->Push(OP_USERPOS_LIST, sim::DefaultAnswer(OP_USERPOS_LIST, {}, rows)), 1);
  ASSERT_TRUE(Drain());
  std::vector<int> positions;
  for (const UserPosRow& r : Engine().PhoneList()) positions.push_back(r.nPosition);
  EXPECT_EQ(positions, (std::vector<int>{15, 12}));
  // Stops the test when no phone is in use, since the next line dereferences the optional.
  ASSERT_TRUE(Engine().CurrentPhone().has_value());
  EXPECT_EQ(Engine().CurrentPhone()->nPosition, 12);
  EXPECT_EQ(log_.LoginPhones().size(), 2u);
}

}  // namespace
}  // namespace vonaril::e2e
