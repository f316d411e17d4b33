/*
 * Runs AddressClient against a simulated engine on a loopback address and checks both what the
 * getters return and what the log records. A test sets or queues replies, starts the engine,
 * queries, and reads the result back through the fixture's helpers. Several tests find log lines
 * by their distance from the end, so an extra or missing log line in the client or the exchange
 * shifts what they compare.
 */
#include "addressclient/address_client.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "addressclient/request_record.h"
#include "platform/base/clock.h"
#include "platform/base/codepage.h"
#include "platform/base/folders.h"
#include "platform/base/scratch_dir.h"
#include "sim/address/address_engine.h"
#include "sim/web/loopback.h"

namespace adrona {
namespace {

using namespace std::chrono_literals;

// One record's width of blanks, cut with substr to pad a shorter candidate to the full 1080 bytes.
const std::string kSpaces(kAddrRecordSize, ' ');

// Three candidates make 3 * 1080 = 3240 data bytes, the length that the failure cases below expect
// in the log.
sim::EngineReply KoreanReply() {
  sim::EngineReply r;
  r.candidates = {plat::Utf8ToAnsi("서울특별시 강남구 테헤란로 152 (역삼동)"),
                  plat::Utf8ToAnsi("서울특별시 강남구 테헤란로 152-1"),
                  plat::Utf8ToAnsi("서울특별시 강남구 역삼동 737")};
  r.next_block = 'Y';
  r.result_message = plat::Utf8ToAnsi("정제 성공");
  return r;
}

class AddressClientTest : public ::testing::Test {
 protected:
  // The pauses are far below the defaults of 100 ms and 400 ms, so that replies in many pieces and
  // repeated connects do not slow the tests.
  void SetUp() override {
    options_.log_folder = dir_.path();
    options_.timing.timeout = 5s;
    options_.timing.read_pause = 5ms;
    options_.timing.connect_retry_pause = 50ms;
  }

  // Returns void because the ASSERT macros can only be used in a function that does. Call it once
  // the first reply is set or queued.
  void StartEngine() {
    ASSERT_TRUE(engine_.Start());
    ASSERT_EQ(client_.SetEngineProp(engine_.address().c_str(), engine_.port()), 1);
  }

  int Query(const char* text = "seoul", int block = 0) {
    return client_.CleanAddr("", text, "", "Y", block);
  }

  // The buffer starts as '#' and is larger than the field, so a NUL that CopyField failed to write
  // at position width would show up as '#'.
  std::string Text(Field f) {
    std::string out(f.width + 8, '#');
    client_.CopyField(f, out.data());
    EXPECT_EQ(out[f.width], '\0');
    return out.substr(0, f.width);
  }

  // Gives GetAddrList exactly the 1081 bytes the contract asks for; the text ends at the first
  // NUL, so a refused index comes back as the empty string.
  std::string Record(int index) {
    std::string out(kAddrRecordSize + 1, '#');
    client_.GetAddrList(index, out.data());
    return out.substr(0, out.find('\0'));
  }

  // The log's lines without their time stamps.
  std::vector<std::string> Log() {
    std::string text;
    plat::ReadFile(dir_ / kLogFileName, text);
    std::vector<std::string> lines;
    // Only lines closed by CR LF count. The stamp holds no "] " before its own end, so the first
    // one marks where the text starts.
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find("\r\n", at);
      if (end == std::string::npos) break;
      const std::string line = text.substr(at, end - at);
      lines.push_back(line.substr(std::min(line.find("] ") + 2, line.size())));
      at = end + 2;
    }
    return lines;
  }

  plat::ScratchDir dir_;
  sim::AddressEngine engine_{sim::PerProcessLoopback(1)};
  ClientOptions options_;
  // The source reads options_ at each call, so a test may change times after construction.
  // options_ is declared earlier and therefore outlives the client that refers to it.
  AddressClient client_{[this] { return options_; }};
};

// Takes both sides of each limit: ports 0 and 1, 65534 and 65535, and addresses of 63 and 64
// characters.
TEST_F(AddressClientTest, EnginePropertyIsCheckedAndForgottenOnRefusal) {
  const std::string max(63, '1'), over(64, '1');
  const struct {
    const char* address;
    unsigned port;
    int result;
  } cases[] = {
      {"127.0.0.1", 1, 1}, {"127.0.0.1", 65534, 1}, {"127.0.0.1", 0, 0},   {"127.0.0.1", 65535, 0},
      {nullptr, 80, 0},    {max.c_str(), 80, 1},    {over.c_str(), 80, 0},
  };
  for (const auto& c : cases) {
    // A valid engine is stored before each case, so an empty answer from GetEngineProp proves that
    // the refusal erased it rather than that nothing was ever set.
    ASSERT_EQ(client_.SetEngineProp("10.0.0.1", 9), 1);
    EXPECT_EQ(client_.SetEngineProp(c.address, c.port), c.result) << c.port;
    char out[kMaxEngineAddress + 1];
    client_.GetEngineProp(out);
    EXPECT_STREQ(out, c.result ? c.address : "") << c.port;
  }
  // Refused: the next query returns at once, logging nothing.
  ASSERT_EQ(client_.SetEngineProp("127.0.0.1", 65535), 0);
  const std::size_t lines = Log().size();
  EXPECT_EQ(Query(), 0);
  EXPECT_EQ(Log().size(), lines);
}

TEST_F(AddressClientTest, QueryGivesHeaderFieldsAndCandidates) {
  engine_.SetReply(KoreanReply());
  StartEngine();
  // The second text has leading, trailing and doubled spaces, while the request expected at the
  // end is built from the single-spaced form: both must give the same record.
  EXPECT_EQ(client_.CleanAddr("06236", "  서울  강남구 테헤란로 152 ", "", "Y", 2), 3);
  EXPECT_EQ(Text(kTotalCnt), "  3");
  EXPECT_EQ(Text(kIsNextBlock), "Y");
  EXPECT_EQ(Text(kBlockCnt), "03");
  EXPECT_EQ(Text(kResultCode), "000000");
  // The message takes 9 bytes in the code page, four two-byte characters and a space, so 71 blanks
  // fill the 80-byte field.
  EXPECT_EQ(Text(kResultMsg), plat::Utf8ToAnsi("정제 성공") + std::string(71, ' '));
  const sim::EngineReply reply = KoreanReply();
  for (int i = 0; i < 3; ++i) {
    std::string want = reply.candidates[i];
    // Records keep their trailing blanks: GetAddrList cuts at a NUL, not at a space.
    want.resize(kAddrRecordSize, ' ');
    EXPECT_EQ(Record(i), want) << i;
  }
  const auto requests = engine_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].raw,
            FrameRequest(BuildRequestRecord("06236", "서울 강남구 테헤란로 152", "", "Y", 2)));
}

// A total of 0 is also what a failure returns; the result code, the fields left in place and the
// log tell the two apart.
TEST_F(AddressClientTest, ReplyWithoutDataIsAnAnswer) {
  sim::EngineReply none;
  none.result_code = "000404";
  none.result_message = plat::Utf8ToAnsi("후보 없음");
  engine_.SetReply(none);
  StartEngine();
  EXPECT_EQ(Query(), 0);  // the total, 0, as it came
  EXPECT_EQ(Text(kTotalCnt), "  0");
  EXPECT_EQ(Text(kBlockCnt), "00");
  EXPECT_EQ(Text(kResultCode), "000404");
  EXPECT_EQ(Record(0), "");
  const std::vector<std::string> log = Log();
  // Record(0) logged the last line, so the exchange's lines sit just before it, with no
  // "CleanAddress : failure" between them.
  EXPECT_EQ(log[log.size() - 3], "=== SendRecv : * dat_size(0/0)");
  EXPECT_EQ(log[log.size() - 2].substr(0, 23), "=== DisConnectServer : ");
}

// The sizes are chosen around the 377-byte header and the 1080-byte record. In the third case 1 +
// 376 ends the header exactly and 1 + 1079 ends the first record; in the fourth, 400 bytes carry
// the header and 23 bytes of data.
TEST_F(AddressClientTest, ReplyInPiecesReadsLikeAWholeOne) {
  const struct {
    std::vector<std::size_t> pieces;
    std::chrono::milliseconds delay;
  } cases[] = {
      {{}, 0ms},                    // one piece
      {{200}, 30ms},                // the header in two pieces
      {{1, 376, 1, 1079, 7}, 5ms},  // every phase boundary crossed
      {{400}, 10ms},                // the header and some data together
  };
  StartEngine();
  for (const auto& c : cases) {
    sim::EngineReply r = KoreanReply();
    r.pieces = c.pieces;
    r.piece_delay = c.delay;
    engine_.QueueReply(r);
    ASSERT_EQ(Query(), 3);
    EXPECT_EQ(Record(2).substr(0, 10), KoreanReply().candidates[2].substr(0, 10));
    EXPECT_EQ(Text(kResultMsg).substr(0, 9), plat::Utf8ToAnsi("정제 성공"));
  }
}

// Each case first loads a good reply and then fails, so the blanks checked at the end can only
// come from the failed query.
TEST_F(AddressClientTest, FailedExchangeBlanksThePreviousReply) {
  // The failure line for a broken header quotes the bytes received so far, so the expected text
  // needs the same first 100 bytes the engine sends.
  const std::string header_start = sim::ReplyBytes(KoreanReply(), 0).substr(0, 100);
  const struct {
    const char* name;
    sim::EngineReply reply;
    std::string last_exchange_line;
  } cases[] = {
      {"closed in the header",
       [] {
         sim::EngineReply r = KoreanReply();
         r.close_after = 100;
         return r;
       }(),
       "*** recv1 : failure(nTotByte=100;" + header_start + ")"},
      {"closed in the data",
       [] {
         sim::EngineReply r = KoreanReply();
         // The log counts data without the header: 377 + 1500 bytes sent are reported as 1500 of
         // 3240.
         r.close_after = 377 + 1500;
         return r;
       }(),
       "*** SendRecv : closed by the engine(1500/3240)"},
      {"length not a number",
       [] {
         sim::EngineReply r = KoreanReply();
         r.length_field = "3240ab";
         return r;
       }(),
       "*** SendRecv : bad data length(3240ab)"},
      {"length past the data",
       [] {
         sim::EngineReply r = KoreanReply();
         // The engine declares more than it sends and then closes, so the reader still waits for
         // data after 3240 bytes and must not take the reply as whole.
         r.length_field = "999999";
         return r;
       }(),
       "*** SendRecv : closed by the engine(3240/999999)"},
      {"silent engine",
       [] {
         sim::EngineReply r;
         r.answer = false;
         return r;
       }(),
       "*** recv1 : failure(nTotByte=0;)"},
  };
  // The silent engine is given up only when this time runs out, so it is kept short; the good
  // replies must arrive within it as well.
  options_.timing.timeout = 300ms;
  StartEngine();
  for (const auto& c : cases) {
    engine_.QueueReply(KoreanReply());
    ASSERT_EQ(Query(), 3) << c.name;
    engine_.QueueReply(c.reply);
    EXPECT_EQ(Query(), 0) << c.name;
    const std::vector<std::string> log = Log();
    ASSERT_GE(log.size(), 3u);
    // A failed exchange ends with three lines in fixed order: its cause, the disconnect, and
    // CleanAddr's own failure line.
    EXPECT_EQ(log[log.size() - 3], c.last_exchange_line) << c.name;
    EXPECT_EQ(log[log.size() - 2].substr(0, 23), "=== DisConnectServer : ") << c.name;
    EXPECT_EQ(log.back(), "*** CleanAddress : failure") << c.name;
    for (Field f : {kTotalCnt, kIsNextBlock, kBlockCnt, kResultCode, kResultMsg})
      EXPECT_EQ(Text(f), std::string(f.width, ' ')) << c.name << " " << f.pos;
    // A blank block count reads as no records, so even index 0 is refused.
    EXPECT_EQ(Record(0), "") << c.name;
    EXPECT_EQ(Log().back(), "=== GetAddrList(0) : Invalid index") << c.name;
  }
}

// Null texts are refused before anything is logged, a bad block number after its log line; neither
// reaches the engine, which has seen one request at the end.
TEST_F(AddressClientTest, RefusedArgumentsKeepThePreviousReply) {
  engine_.SetReply(KoreanReply());
  StartEngine();
  ASSERT_EQ(Query(), 3);
  const std::size_t lines = Log().size();
  EXPECT_EQ(client_.CleanAddr("", nullptr, "", "Y", 0), 0);
  EXPECT_EQ(client_.CleanAddr("", "x", "", nullptr, 0), 0);
  EXPECT_EQ(Log().size(), lines);  // nothing logged
  EXPECT_EQ(Query("x", 1000), 0);
  EXPECT_EQ(Query("x", -1), 0);
  EXPECT_EQ(Log().back(), "*** CleanAddr : block number out of range(-1)");
  EXPECT_EQ(Text(kTotalCnt), "  3");
  EXPECT_EQ(Record(1).substr(0, 10), KoreanReply().candidates[1].substr(0, 10));
  EXPECT_EQ(engine_.Requests().size(), 1u);
}

TEST_F(AddressClientTest, RecordIndexesFollowTheBlockCount) {
  sim::EngineReply r;
  // The first candidate fills its record with no blank or NUL, so its end can come only from the
  // record width.
  r.candidates = {std::string(kAddrRecordSize, 'x'), "second", "third"};
  engine_.QueueReply(r);
  sim::EngineReply twelve;
  for (int i = 0; i < 12; ++i) twelve.candidates.push_back("candidate " + std::to_string(i));
  engine_.QueueReply(twelve);
  StartEngine();

  ASSERT_EQ(Query(), 3);
  EXPECT_EQ(Record(0), std::string(kAddrRecordSize, 'x'));  // a full record comes whole
  EXPECT_EQ(Record(2).substr(0, 5), "third");
  // 3 is the first index past the reply, -1 lies below it, and 10 is past the area's capacity too.
  for (int bad : {3, -1, 10}) {
    EXPECT_EQ(Record(bad), "") << bad;
    EXPECT_EQ(Log().back(), "=== GetAddrList(" + std::to_string(bad) + ") : Invalid index");
  }
  Record(1);
  const std::vector<std::string> log = Log();
  // The log counts records from 1, so index 1 of 3 appears as 2/3, while a refused index is logged
  // as it was passed.
  EXPECT_EQ(log[log.size() - 2], "=== GetAddrList(2/3)");
  EXPECT_EQ(log.back(), "second" + kSpaces.substr(6));

  // Twelve declared: the area keeps ten, and only those can be read.
  ASSERT_EQ(Query(), 12);
  EXPECT_EQ(Text(kBlockCnt), "12");
  EXPECT_EQ(Record(9).substr(0, 11), "candidate 9");
  EXPECT_EQ(Record(10), "");
}

TEST_F(AddressClientTest, ConnectIsTriedTwice) {
  engine_.SetReply(KoreanReply());
  ASSERT_TRUE(engine_.Start(1h));  // the port is taken, nobody listens yet
  ASSERT_EQ(client_.SetEngineProp(engine_.address().c_str(), engine_.port()), 1);
  EXPECT_EQ(Query(), 0);
  // 10061 is the Winsock code for a refused connection. With no connection made there is no
  // disconnect line, so the connect failure comes second to last.
  EXPECT_EQ(Log()[Log().size() - 2], "*** connect(2 times) : 10061");

  int failures = 0;
  // The engine begins to listen between the two attempts: the first must fail and the second
  // succeed within the same query.
  options_.timing.after_first_connect_failure = [&] {
    ++failures;
    ASSERT_TRUE(engine_.ListenNow());
  };
  EXPECT_EQ(Query(), 3);
  EXPECT_EQ(failures, 1);

  // A name is no dotted address: it is not looked up.
  ASSERT_EQ(client_.SetEngineProp("localhost", engine_.port()), 1);
  EXPECT_EQ(Query(), 0);
  EXPECT_EQ(Log()[Log().size() - 2], "*** connect(2 times) : 10049");
}

TEST_F(AddressClientTest, LogShowsEveryStepWithExactBytes) {
  sim::EngineReply r;
  r.candidates = {plat::Utf8ToAnsi("부산광역시 해운대구")};
  engine_.SetReply(r);
  StartEngine();
  // A frozen clock gives each line the same stamp, so the whole file can be compared byte for
  // byte.
  plat::FixWallTime(std::chrono::system_clock::from_time_t(0));
  const SYSTEMTIME t = plat::ToLocalTime(plat::WallNow());
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "[%d/%02d/%02d %02d:%02d:%02d] ", t.wYear, t.wMonth, t.wDay,
                t.wHour, t.wMinute, t.wSecond);
  // Drops the line that SetEngineProp wrote in StartEngine; the expected text starts with the
  // query.
  std::remove((dir_ / kLogFileName).c_str());

  const std::string busan = plat::Utf8ToAnsi("부산  해운대구");
  ASSERT_EQ(client_.CleanAddr("", busan.c_str(), "", "", 0), 1);
  Record(0);
  plat::ResetClock();

  std::string text;
  ASSERT_TRUE(plat::ReadFile(dir_ / kLogFileName, text));
  const std::string request =
      FrameRequest(BuildRequestRecord("", busan, "", "", 0));  // normalised in the record only
  const std::string record = r.candidates[0] + kSpaces.substr(r.candidates[0].size());
  const std::vector<std::string> want = {
      "=== CleanAddr : [][" + busan + "][][]",
      "=== ConnectServer : #",
      "=== Send : " + request,
      "=== SendRecv : * hdr_size(377/377)",
      "=== SendRecv : * dat_size(0/1080)",
      "=== SendRecv :   \xA6\xA6\xA6\xA1recv (1080)",
      "=== SendRecv : * dat_size(1080/1080)",
      "=== DisConnectServer : #",
      "=== GetAddrList(1/1)",
      record,
  };
  std::string expected;
  for (const std::string& line : want) expected += stamp + line + "\r\n";
  // Socket numbers vary: compare them as '#'.
  for (const char* key : {"ConnectServer : ", "DisConnectServer : "}) {
    // "DisConnectServer : " contains the first key as well, but the connect line comes earlier in
    // the file, so the first match is the right one.
    const std::size_t at = text.find(key) + std::strlen(key);
    const std::size_t end = text.find('\r', at);
    ASSERT_NE(at, end);
    text.replace(at, end - at, "#");
  }
  EXPECT_EQ(text, expected);
}

// Either thread may go first, so the checks hold for both orders: the totals 1 and 2 add up to 3,
// and the message tells which reply came last.
TEST_F(AddressClientTest, ConcurrentQueriesLeaveOneWholeReply) {
  sim::EngineReply a;
  a.candidates = {"reply A"};
  a.result_message = "A";
  // Delayed pieces stretch each exchange so that the two queries overlap in time; b is copied from
  // a and has the same pieces.
  a.pieces = {100, 300, 500};
  a.piece_delay = 20ms;
  sim::EngineReply b = a;
  b.candidates = {"reply B", "reply B"};
  b.result_message = "B";
  engine_.QueueReply(a);
  engine_.QueueReply(b);
  StartEngine();
  int results[2] = {-1, -1};
  std::thread first([&] { results[0] = Query("one"); });
  std::thread second([&] { results[1] = Query("two"); });
  first.join();
  second.join();
  EXPECT_EQ(results[0] + results[1], 3);
  const std::string message = Text(kResultMsg).substr(0, 1);
  // Message, record and total must belong to the same reply; a mix would pair, say, message A with
  // a total of 2.
  EXPECT_EQ(Record(0).substr(0, 7), "reply " + message);
  EXPECT_EQ(Text(kTotalCnt), message == "A" ? "  1" : "  2");
  EXPECT_EQ(engine_.Requests().size(), 2u);
}

}  // namespace
}  // namespace adrona
