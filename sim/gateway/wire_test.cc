/*
 * Checks the gateway wire format from both sides: packets built for answers are read back by the
 * system's own CPacketParser, and a request stream is cut up by RequestFramer. The literals show
 * the layout: a ten-digit header of operation (3), sequence (3) and body length (4), then tags
 * written as number (3), value length (3) and value. An answer too long for one packet is sent as
 * several, and a leading result tag of 1 marks the ones that have a successor.
 */
#include "sim/gateway/wire.h"

#include <gtest/gtest.h>

#include "protocol/codes.h"
#include "protocol/packet_parser.h"
#include "protocol/records.h"

namespace sim {
namespace {

using namespace vonaril;

// Feeds packets to the system's own parser and returns the one message.
struct Parsed {
  int result = 0;
  PacketHeader header;
  std::string body;
  int packets = 0;
  // Stays null unless the parser completed a message, so a test must check result before it reads
  // record.
  RecordPtr record{nullptr, RecordDeleter{}};
};
// Joins the packets into one buffer and feeds it once, as if they had arrived together. Body and
// record are taken out here because the parser ends with this function. Only result is set when no
// message came out.
Parsed ParseAll(const std::vector<std::string>& packets) {
  CPacketParser parser;
  std::string all;
  for (const std::string& p : packets) all += p;
  int consumed = 0;
  Parsed out;
  out.result = parser.Feed(all.data(), static_cast<int>(all.size()), consumed);
  if (out.result == kFeedMessage) {
    out.header = parser.Header();
    out.body = std::string(parser.MessageBody());
    out.packets = parser.MessagePackets();
    out.record = CopyRecord(out.header.nOpCode, parser.Result());
    // Leftover bytes would mean that the parser saw the end of the message too early.
    EXPECT_EQ(consumed, static_cast<int>(all.size()));
  }
  return out;
}

// Each row takes 55 or 56 body bytes (7 or 8 for the position, 31 for the name, 17 for the phone),
// so 60 rows cannot fit a few small packets.
TEST(BuildAnswerPackets, LongListIsCutIntoMarkedPacketsThatJoinIntoOneMessage) {
  WireTags tags{{TAG_RESULT, "0"}, {TAG_DATA_NUM, "60"}};
  for (int i = 1; i <= 60; ++i) {
    tags.push_back({TAG_POSITION_CODE, std::to_string(i)});
    tags.push_back({TAG_USER_POS_NAME, std::string(25, 'a' + i % 26)});
    tags.push_back({TAG_PHONE, "0701234" + std::to_string(1000 + i)});
  }
  const auto packets = BuildAnswerPackets(OP_USERPOS_LIST, 17, tags, kMinAnswerBody);
  ASSERT_GT(packets.size(), 2u);
  for (std::size_t i = 0; i < packets.size(); ++i) {
    // Operation 104 and sequence 017 are repeated in every packet of the answer.
    EXPECT_EQ(packets[i].substr(0, 6), "104017");
    EXPECT_LE(packets[i].size() - 10, static_cast<std::size_t>(kMinAnswerBody));
    EXPECT_EQ(std::stoi(packets[i].substr(6, 4)), static_cast<int>(packets[i].size() - 10));
    // 0010011 is tag 001, length 001, value 1. It must open every packet but the last, so the two
    // sides of the comparison agree for each index.
    EXPECT_EQ(packets[i].substr(10, 7) == "0010011", i + 1 < packets.size()) << i;
  }
  EXPECT_EQ(packets.back().substr(10, 7), "0010010");

  Parsed m = ParseAll(packets);
  ASSERT_EQ(m.result, kFeedMessage);
  EXPECT_EQ(m.packets, static_cast<int>(packets.size()));
  const auto* list = RecordAs<UserPosListRecord>(OP_USERPOS_LIST, m.record.get());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->nResult, 0);
  ASSERT_EQ(list->rows.size(), 60u);
  // Positions 1 to 60 in order show that no row was lost, doubled or split where two packets meet.
  for (int i = 0; i < 60; ++i) EXPECT_EQ(list->rows[i].nPosition, i + 1);
  EXPECT_STREQ(list->rows[59].szPhone, "07012341060");
}

// A real result of 1, written first, would give the same seven bytes as the continuation mark, and
// the parser would wait for more. The builder must therefore open such an answer differently,
// while the parser still reads nResult as 1.
TEST(BuildAnswerPackets, ResultOneNeverReadsAsContinuation) {
  struct Case {
    const char* name;
    WireTags tags;
  };
  const Case cases[] = {
      {"alone", {{TAG_RESULT, "1"}}},
      {"with a position", {{TAG_RESULT, "1"}, {TAG_POSITION_CODE, "7"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto packets = BuildAnswerPackets(OP_LOCALIP_SET, 5, c.tags);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_NE(packets[0].substr(10, 7), "0010011");
    Parsed m = ParseAll(packets);
    ASSERT_EQ(m.result, kFeedMessage);
    EXPECT_EQ(static_cast<const ResultPosRecord*>(m.record.get())->nResult, 1);
  }
}

TEST(BuildAnswerPackets, ShortAnswerIsOnePacketWithResultFirst) {
  // The address is passed before the result on purpose: the builder has to move the result to the
  // front. Body length 0020 is 7 bytes for the result plus 6 and 7 for the address tag.
  const auto packets =
      BuildAnswerPackets(OP_PUBLICIP_GET, 999, {{TAG_IP_ADDR, "1.2.3.4"}, {TAG_RESULT, "0"}});
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0],
            "0079990020"
            "0010010"
            "176007"
            "1.2.3.4");
  EXPECT_EQ(HeartbeatPacket(),
            "0030000007"
            "0010010");
}

TEST(RequestFramer, CutsPiecesIntoPacketsAndStopsAtGarbage) {
  const std::string a =
      "0010050016"
      "000010"
      "S123456789";
  const std::string b = "0030000000";
  // The tag announces 9 bytes but only 4 remain. The header is sound, so the packet is still
  // delivered, with tags_ok false.
  const std::string c =
      "1040060010"
      "053009"
      "1234";  // tag runs past the end
  RequestFramer f;
  const std::string all = a + b + c + "GARBAGE!!!tail";
  // One byte at a time, so every header, tag and value arrives split.
  for (char ch : all) f.Feed(std::string_view(&ch, 1));
  FramedPacket p;
  ASSERT_TRUE(f.Next(p));
  EXPECT_EQ(p.raw, a);
  EXPECT_EQ(p.op, 1);
  EXPECT_EQ(p.seq, 5);
  EXPECT_EQ(p.tags, (WireTags{{TAG_SESSION_ID, "S123456789"}}));
  ASSERT_TRUE(f.Next(p));
  EXPECT_EQ(p.raw, b);
  EXPECT_TRUE(p.body.empty());
  ASSERT_TRUE(f.Next(p));
  EXPECT_FALSE(p.tags_ok);
  // The three packets ahead of the garbage are still handed out; only then does the framer report
  // the stream as broken, keeping the unread bytes whole.
  EXPECT_FALSE(f.Next(p));
  EXPECT_TRUE(f.broken());
  EXPECT_EQ(f.Broken(), "GARBAGE!!!tail");

  RequestFramer tooLong;
  // A header alone, announcing 9991 body bytes, is refused at once without waiting for the body.
  EXPECT_FALSE(tooLong.Feed("0010019991"));
}

}  // namespace
}  // namespace sim
