/*
 * Feeds made-up replies to ReplyReader without a socket and checks the final state, the area and
 * the exact log lines. Header, Records and Reply build the bytes, and Drive plays the caller's
 * loop, cutting them into pieces of a chosen size. The cases cover splitting, early closes,
 * malformed headers and data larger than the area. Retries are tested on a reader directly,
 * because Drive ends its input only with a close.
 */
#include "addressclient/reply_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace adrona {
namespace {

using State = ReplyReader::State;
using End = ReplyReader::End;

// The default rest starts at the total count and carries block count "00", so the check of records
// against the length passes whatever length is given.
std::string Header(std::string_view length, std::string_view rest = "  3   Y00000000OK") {
  std::string h(kHeaderSize, ' ');
  h.replace(0, length.size(), length);
  h.replace(6, rest.size(), rest);
  return h;
}

// Each record is filled with its own letter, so a record that lands in the wrong place shows up
// when areas are compared.
std::string Records(int n) {
  std::string data;
  for (int i = 0; i < n; ++i) data += std::string(kAddrRecordSize, static_cast<char>('a' + i % 26));
  return data;
}

// Declares exactly the data it appends: Reply(3) has length "003240", block count "03" and 3240
// bytes of records.
std::string Reply(int records) {
  char len[8], rest[24];
  std::snprintf(len, sizeof len, "%06d", records * static_cast<int>(kAddrRecordSize));
  std::snprintf(rest, sizeof rest, "  3   Y%02d000000OK", records);
  return Header(len, rest) + Records(records);
}

// Drives a reader over the bytes in pieces of at most `piece` bytes, as the
// socket loop does; the stream ends with a close when the bytes run out.
struct Drive {
  // The dots mark bytes the reader never wrote, which lets a test check that the area past a short
  // reply is untouched.
  std::vector<char> area = std::vector<char>(kResultAreaSize, '.');
  std::vector<std::string> log;
  State state = State::kReading;
  std::size_t total = 0;
  std::size_t reads = 0;

  Drive(std::string_view bytes, std::size_t piece) {
    ReplyReader r(area.data(), [this](std::string_view l) { log.emplace_back(l); });
    std::size_t at = 0;
    // A pause would also leave this loop, but it cannot occur here because the only failure
    // reported is a close.
    while (state == State::kReading) {
      if (at == bytes.size()) {
        state = r.Ended(0, End::kClosed);
        break;
      }
      // Taking the smallest of the three keeps the copy within the space offered and within the
      // bytes that remain.
      const std::size_t n = std::min({piece, r.SpaceSize(), bytes.size() - at});
      std::memcpy(r.Space(), bytes.data() + at, n);
      at += n;
      ++reads;
      state = r.Received(n);
    }
    total = r.total();
  }
  std::string Area() const { return std::string(area.begin(), area.end()); }
};

TEST(ReplyReaderTest, WholeOrPiecewiseGivesTheSameArea) {
  const std::string reply = Reply(3);
  const Drive whole(reply, reply.size());
  ASSERT_EQ(whole.state, State::kComplete);
  EXPECT_EQ(whole.total, reply.size());
  EXPECT_EQ(whole.Area().substr(0, reply.size()), reply);
  EXPECT_EQ(whole.Area().substr(reply.size()), std::string(kResultAreaSize - reply.size(), '.'));
  // The sizes around 377 end a piece just before, at and just after the header's end; 1081 is one
  // byte more than a record.
  for (std::size_t piece : {1u, 200u, 376u, 377u, 378u, 1081u}) {
    const Drive split(reply, piece);
    EXPECT_EQ(split.state, State::kComplete) << piece;
    EXPECT_EQ(split.Area(), whole.Area()) << piece;
  }
  // Header and data are read apart: the header phase never takes data.
  EXPECT_EQ(whole.reads, 2u);
  EXPECT_EQ(whole.log, (std::vector<std::string>{
                           "=== SendRecv : * hdr_size(377/377)",
                           "=== SendRecv : * dat_size(0/3240)",
                           "=== SendRecv :   \xA6\xA6\xA6\xA1recv (3240)",
                           "=== SendRecv : * dat_size(3240/3240)",
                       }));
}

// The stream holds nothing after the header, so completing shows that the reader did not wait for
// data.
TEST(ReplyReaderTest, ZeroLengthEndsAfterTheHeader) {
  const Drive run(Header("000000"), 4096);
  EXPECT_EQ(run.state, State::kComplete);
  EXPECT_EQ(run.total, kHeaderSize);
  EXPECT_EQ(run.log.back(), "=== SendRecv : * dat_size(0/0)");
}

TEST(ReplyReaderTest, CloseInTheHeaderLogsWhatCame) {
  const std::string partial = Header("001080").substr(0, 20);
  const Drive run(partial, 7);
  EXPECT_EQ(run.state, State::kFailed);
  // The 20 bytes arrive as 7, 7 and 6, and an unfinished header logs nothing, so the failure is
  // the only line.
  ASSERT_EQ(run.log.size(), 1u);
  EXPECT_EQ(run.log[0], "*** recv1 : failure(nTotByte=20;" + partial + ")");
}

TEST(ReplyReaderTest, CloseInTheDataFailsAtOnce) {
  // Two records are declared, 2160 bytes, but the stream ends after 1500 of them.
  const std::string reply = Reply(2).substr(0, kHeaderSize + 1500);
  const Drive run(reply, 1000);
  EXPECT_EQ(run.state, State::kFailed);
  EXPECT_EQ(run.log.back(), "*** SendRecv : closed by the engine(1500/2160)");
}

TEST(ReplyReaderTest, LengthMustBeSixDigits) {
  // Signs and blanks, which FieldNumber would accept, must be refused in the length field.
  for (const char* bad : {"abc123", "  1080", "+01080", "-00001", "01080 ", "00 080"}) {
    const Drive run(Header(bad) + Records(1), 4096);
    EXPECT_EQ(run.state, State::kFailed) << bad;
    EXPECT_EQ(run.log.back(), std::string("*** SendRecv : bad data length(") + bad + ")");
  }
}

// The block count must fit the declared length; records beyond the ten the
// area holds are no fault as long as their data is declared.
TEST(ReplyReaderTest, MoreRecordsThanTheDataHoldsAreRefused) {
  // The limit is exact: 3 records fit 3240 bytes but not 3239, and 99 would need 106920. The
  // counts "-5" and "ab" read as -5 and 0, claim no records and are let through.
  const struct {
    const char* length;
    const char* blocks;
    bool refused;
  } cases[] = {{"003240", "03", false}, {"003239", "03", true},  {"000000", "01", true},
               {"000000", "00", false}, {"012960", "12", false}, {"010800", "99", true},
               {"001080", "-5", false}, {"001080", "ab", false}};
  for (const auto& c : cases) {
    const std::string header = Header(c.length, std::string("  3   Y") + c.blocks + "000000OK");
    const std::size_t declared = std::stoul(c.length);
    const Drive run(header + std::string(declared, 'r'), 4096);
    EXPECT_EQ(run.state, c.refused ? State::kFailed : State::kComplete) << c.length << c.blocks;
    if (c.refused) {
      EXPECT_EQ(run.log.back(), "*** SendRecv : records over the data length(" +
                                    std::to_string(std::stoi(c.blocks) * 1080) + "/" +
                                    std::to_string(declared) + ")");
    }
  }
}

TEST(ReplyReaderTest, DataBeyondTheAreaIsDrained) {
  // Twelve records declared and sent: ten are kept, two are read and dropped.
  const std::string reply = Reply(12);
  // The data arrives as three reads of 3000 and one of 1800, which ends exactly at the area's
  // 10800 bytes; the last 2160 go to the scratch buffer.
  const Drive run(reply, 3000);
  ASSERT_EQ(run.state, State::kComplete);
  EXPECT_EQ(run.total, reply.size());
  EXPECT_EQ(run.Area(), reply.substr(0, kResultAreaSize));
  // The warning comes third, after the header size and the first data size, and so before any data
  // is read.
  EXPECT_EQ(run.log[2],
            "*** SendRecv : data over the result area(12960/10800), the rest is dropped");
  EXPECT_EQ(run.log.back(), "=== SendRecv : * dat_size(12960/12960)");
  // The largest length a header can declare is drained the same way.
  const Drive huge(Header("999999") + std::string(999999, 'z'), 1 << 16);
  // The area takes 10800 bytes and the other 989199 pass through the 4096-byte scratch buffer, so
  // its space is reused many times.
  EXPECT_EQ(huge.state, State::kComplete);
  EXPECT_EQ(huge.Area().substr(kHeaderSize), std::string(kDataRoom, 'z'));
}

TEST(ReplyReaderTest, FailedReadsAreRetriedUpToTheLimit) {
  std::vector<char> area(kResultAreaSize);
  std::vector<std::string> log;
  ReplyReader r(area.data(), [&](std::string_view l) { log.emplace_back(l); });
  const std::string header = Header("001080");
  std::memcpy(r.Space(), header.data(), header.size());
  ASSERT_EQ(r.Received(header.size()), State::kReading);
  // The first 20 failures each ask for a pause; the next one reaches the limit of 21.
  for (int i = 1; i < kMaxFailedReads; ++i) ASSERT_EQ(r.Ended(-1, End::kTransient), State::kPause);
  EXPECT_EQ(r.Ended(-1, End::kTransient), State::kFailed);
  EXPECT_EQ(log.back(), "*** SendRecv : too many failed reads(0/1080)");
  // The last failure logs the receive, the failure number, the data size and the reason, so the
  // number is third from the end. It is 20 because counting starts at 0.
  EXPECT_EQ(log[log.size() - 3],
            "=== SendRecv :   \xA6\xA6\xA6\xA1"
            "failed (20)");

  // A fresh reader is needed because the first has failed for good. Here a single time-out ends
  // the reply, with no retries.
  ReplyReader late(area.data(), [&](std::string_view l) { log.emplace_back(l); });
  std::memcpy(late.Space(), header.data(), header.size());
  late.Received(header.size());
  EXPECT_EQ(late.Ended(-1, End::kTimedOut), State::kFailed);
  EXPECT_EQ(log.back(), "*** SendRecv : time-out(0/1080)");
}

}  // namespace
}  // namespace adrona
