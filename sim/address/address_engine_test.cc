/*
 * Runs the engine in-process on loopback and talks to it over real TCP sockets. A test scripts an
 * EngineReply where it needs one, starts the engine, sends bytes and checks what comes back or
 * what was recorded. Recording happens on the engine's server thread, so tests call
 * WaitForRequests before they look at Requests().
 */
#include "sim/address/address_engine.h"

#include <gtest/gtest.h>

#include "platform/net/socket.h"
#include "sim/web/loopback.h"

namespace sim {
namespace {

using namespace std::chrono_literals;

// The 18-byte marker and the 377-byte record make the 395 bytes of a whole request. block must lie
// in 0 to 999, as digits has room for three digits and the terminator; field2 may take at most 100
// bytes before it runs into the next field.
std::string Request(std::string_view field2, int block) {
  std::string record(377, ' ');
  char digits[4];
  std::snprintf(digits, sizeof digits, "%03d", block);
  record.replace(9, 3, digits);
  record.replace(109, field2.size(), field2);
  record[359] = 'Y';
  return "#CTL:RFN:TXT:0000=" + record;
}

// Sends bytes and reads until the engine closes.
std::string Exchange(const AddressEngine& engine, const std::string& bytes) {
  // A failed connect gives a 15-byte text, so the callers' size checks fail on it.
  plat::net::TcpSocket s;
  if (s.Connect(engine.address(), engine.port(), 5s) != 0) return "(no connection)";
  s.SendAll(bytes.data(), static_cast<int>(bytes.size()));
  std::string got;
  char buf[4096];
  int err = 0;
  for (int n; (n = s.Recv(buf, sizeof buf, &err)) > 0;) got.append(buf, n);
  return got;
}

TEST(AddressEngineTest, AnswersTheScriptedReplyAndRecordsTheRequest) {
  AddressEngine engine(PerProcessLoopback(4));
  EngineReply r;
  // The first text is shorter than a 1080-byte record and tests the padding; the second is longer
  // and tests the cut.
  r.candidates = {"first", std::string(1200, 'x')};
  r.total = 7;
  r.next_block = 'Y';
  r.result_code = "123456";
  r.result_message = "fine";
  // Of the 2537 bytes, 10 and 500 go first and the last piece takes the other 2027, so the cuts
  // fall inside the header and inside the first record.
  r.pieces = {10, 500};
  r.piece_delay = 5ms;
  engine.SetReply(r);
  ASSERT_TRUE(engine.Start());
  const std::string reply = Exchange(engine, Request("road 1", 12));

  std::string header(377, ' ');
  header.replace(0, 21, "002160  7012Y02123456");
  header.replace(21, 4, "fine");
  ASSERT_EQ(reply.size(), 377u + 2 * 1080);
  EXPECT_EQ(reply.substr(0, 377), header);
  EXPECT_EQ(reply.substr(377, 1080), "first" + std::string(1075, ' '));
  EXPECT_EQ(reply.substr(377 + 1080), std::string(1080, 'x'));

  ASSERT_TRUE(engine.WaitForRequests(1, 20s));
  const EngineRequest got = engine.Requests()[0];
  EXPECT_TRUE(got.complete);
  EXPECT_TRUE(got.marker_ok);
  EXPECT_EQ(got.block_no, 12);
  EXPECT_EQ(got.field2, "road 1");
  EXPECT_EQ(got.flag, 'Y');
}

TEST(AddressEngineTest, ShortRequestIsRecordedAndNotAnswered) {
  AddressEngine engine(PerProcessLoopback(4));
  ASSERT_TRUE(engine.Start());
  plat::net::TcpSocket s;
  ASSERT_EQ(s.Connect(engine.address(), engine.port(), 5s), 0);
  s.SendAll("#CTL:RFN", 8);
  s.Shutdown();
  ASSERT_TRUE(engine.WaitForRequests(1, 20s));
  EXPECT_FALSE(engine.Requests()[0].complete);
  EXPECT_EQ(engine.Requests()[0].raw, "#CTL:RFN");
}

TEST(AddressEngineTest, ClosesWhereToldAndListensLate) {
  AddressEngine engine(PerProcessLoopback(5));
  EngineReply r;
  r.candidates = {"a"};
  // 200 lies inside the 377-byte header, so no candidate data goes out.
  r.close_after = 200;
  r.length_field = "12ab56";
  engine.SetReply(r);
  ASSERT_TRUE(engine.Start(1h));
  plat::net::TcpSocket s;
  EXPECT_NE(s.Connect(engine.address(), engine.port(), 5s), 0);  // not listening yet
  ASSERT_TRUE(engine.ListenNow());
  const std::string reply = Exchange(engine, Request("x", 0));
  ASSERT_EQ(reply.size(), 200u);
  EXPECT_EQ(reply.substr(0, 6), "12ab56");
}

TEST(AddressEngineTest, StopEndsASilentConnection) {
  AddressEngine engine(PerProcessLoopback(5));
  EngineReply r;
  r.answer = false;
  engine.SetReply(r);
  ASSERT_TRUE(engine.Start());
  plat::net::TcpSocket s;
  ASSERT_EQ(s.Connect(engine.address(), engine.port(), 5s), 0);
  const std::string request = Request("x", 0);
  s.SendAll(request.data(), static_cast<int>(request.size()));
  ASSERT_TRUE(engine.WaitForRequests(1, 20s));
  engine.Stop();  // returns although the client stays connected
  char c;
  int err = 0;
  // Zero is the end of the stream: no reply byte came before the close.
  EXPECT_EQ(s.Recv(&c, 1, &err), 0);
}

}  // namespace
}  // namespace sim
