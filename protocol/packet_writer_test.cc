/*
 * Pins the exact bytes the writer puts on the wire, mostly by comparing a built packet with a
 * literal. Cases build a fresh writer, add tags, and in some tests write the header from
 * BodyLen(), since the header carries the final body length. The results are then read back
 * through GetPacket. Limits are tested from both sides: what just fits is accepted, and one step
 * more is refused with the earlier content intact.
 */
#include "protocol/packet_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "protocol/codes.h"

namespace vonaril {
namespace {

// Built from pointer and length, so zero bytes inside a value survive the comparison instead of
// ending the string.
std::string Body(const CPacketWriter& w) {
  int len = 0;
  const char* p = w.GetPacket(len);
  return std::string(p + kHeaderLen, static_cast<std::size_t>(len - kHeaderLen));
}

std::string Packet(const CPacketWriter& w) {
  int len = 0;
  const char* p = w.GetPacket(len);
  return std::string(p, static_cast<std::size_t>(len));
}

TEST(PacketWriter, SessionIdOnlyRequest) {
  CPacketWriter w;
  // The 6-character tag head plus 10 value bytes make 16; the 10-character header then brings the
  // packet to 26.
  EXPECT_EQ(w.AddTag(TAG_SESSION_ID, "0123456789"), 16);
  EXPECT_TRUE(w.SetHeader(OP_LOGOUT, 7, w.BodyLen()));
  int len = 0;
  const char* p = w.GetPacket(len);
  EXPECT_EQ(len, 26);
  EXPECT_EQ(std::string(p, 26),
            "0020070016000010"
            "0123456789");
  // AddTag writes no terminator; this zero is left from the fill in Reset.
  EXPECT_EQ(p[26], '\0');
}

TEST(PacketWriter, TagEncodings) {
  struct Case {
    const char* what;
    std::function<int(CPacketWriter&)> add;
    std::string body;
  } cases[] = {
      {"null value", [](CPacketWriter& w) { return w.AddTag(TAG_PHONE, nullptr); }, "004000"},
      {"null value with a length", [](CPacketWriter& w) { return w.AddTag(TAG_PHONE, nullptr, 5); },
       "004000"},
      {"empty text", [](CPacketWriter& w) { return w.AddTag(TAG_TTS_MENT_AWAY, ""); }, "220000"},
      // Three Hangul syllables in CP949: six bytes.
      {"hangul counts bytes",
       [](CPacketWriter& w) { return w.AddTag(TAG_MESSAGE, "\xC7\xD1\xB1\xB9\xBE\xEE"); },
       "085006\xC7\xD1\xB1\xB9\xBE\xEE"},
      {"explicit length cuts", [](CPacketWriter& w) { return w.AddTag(TAG_MESSAGE, "abcdef", 3); },
       "085003abc"},
      {"explicit length keeps zero bytes",
       [](CPacketWriter& w) { return w.AddTag(TAG_MESSAGE, "a\0b", 3); },
       std::string("085003a\0b", 9)},
      {"int", [](CPacketWriter& w) { return w.AddTagInt(TAG_POSITION_CODE, 2); }, "0530012"},
      {"negative int", [](CPacketWriter& w) { return w.AddTagInt(TAG_RESULT, -12); }, "001003-12"},
      {"int min", [](CPacketWriter& w) { return w.AddTagInt(TAG_RESULT, -2147483647 - 1); },
       "001011-2147483648"},
      {"yes", [](CPacketWriter& w) { return w.AddTagYN(TAG_FORCED_LOGIN, true); }, "019001Y"},
      {"no", [](CPacketWriter& w) { return w.AddTagYN(TAG_FORCED_LOGIN, false); }, "019001N"},
      {"time", [](CPacketWriter& w) { return w.AddTag(TAG_SEND_TIME, "20140428021325"); },
       "08601420140428021325"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CPacketWriter w;
    // The writer starts empty, so the returned body length is the size of this one tag, head
    // included.
    EXPECT_EQ(c.add(w), static_cast<int>(c.body.size()));
    EXPECT_EQ(Body(w), c.body);
  }
}

TEST(PacketWriter, TagsAppendInOrder) {
  CPacketWriter w;
  w.AddTagInt(TAG_POSITION_CODE, 2);
  w.AddTag(TAG_SEND_TIME, "20140428021325");
  // The tags take 7 and 20 bytes, hence 0027 in the header; 999 is the highest sequence number
  // that fits.
  w.SetHeader(OP_CLICKTOSMS_RESERVE, 999, w.BodyLen());
  EXPECT_EQ(Packet(w),
            "0329990027"
            "0530012"
            "08601420140428021325");
}

// Fills the body up to `target` bytes with tags of 999-byte values and one
// shorter last tag.
void FillTo(CPacketWriter& w, int target) {
  const std::string big(kMaxValueLen, 'x');
  while (target - w.BodyLen() >= kMaxValueLen + kTagHeadLen)
    ASSERT_GT(w.AddTag(TAG_MESSAGE, big.data(), kMaxValueLen), 0);
  // For the target 9982, nine full tags of 1005 bytes give 9045, leaving 937: a head and a
  // 931-byte value.
  const int rest = target - w.BodyLen();
  if (rest > 0) {
    // A remainder of 1 to 5 bytes cannot hold even a tag head, so such a target is unreachable. A
    // failed ASSERT leaves only this helper, not the calling test.
    ASSERT_GE(rest, kTagHeadLen);
    ASSERT_EQ(w.AddTag(TAG_MESSAGE, big.data(), rest - kTagHeadLen), target);
  }
}

TEST(PacketWriter, FullPacketAndOneByteMore) {
  CPacketWriter w;
  // Seven bytes stay free, enough for a head and a one-byte value.
  FillTo(w, kMaxSendBody - 7);
  const std::string before = Body(w);
  // One byte past the limit: refused, nothing written.
  EXPECT_EQ(w.AddTag(TAG_RESULT, "ab"), kErrPacketFull);
  EXPECT_EQ(w.BodyLen(), kMaxSendBody - 7);
  EXPECT_EQ(Body(w), before);
  int len = 0;
  // Body() stops at the body length, so this looks one byte further, where a partly written tag
  // would have left a digit.
  EXPECT_EQ(w.GetPacket(len)[kHeaderLen + w.BodyLen()], '\0');
  // Exactly up to the limit: accepted.
  EXPECT_EQ(w.AddTag(TAG_RESULT, "a"), kMaxSendBody);
  EXPECT_TRUE(w.SetHeader(OP_LOGIN, 1, w.BodyLen()));
  const char* p = w.GetPacket(len);
  EXPECT_EQ(len, 9999);
  EXPECT_EQ(std::string(p, 10), "0010019989");
  EXPECT_EQ(p[9999], '\0');
  // Even an empty value needs 6 bytes for its head, and none are left.
  EXPECT_EQ(w.AddTag(TAG_RESULT, nullptr), kErrPacketFull);
}

TEST(PacketWriter, RefusesWhatCannotBeEncoded) {
  const std::string longValue(kMaxValueLen + 1, 'v');
  struct Case {
    const char* what;
    std::function<int(CPacketWriter&)> add;
  } cases[] = {
      {"value of 1000 bytes",
       [&](CPacketWriter& w) { return w.AddTag(TAG_MESSAGE, longValue.data(), kMaxValueLen + 1); }},
      {"value of 1000 bytes up to its zero",
       [&](CPacketWriter& w) { return w.AddTag(TAG_MESSAGE, longValue.c_str()); }},
      {"tag code 1000", [](CPacketWriter& w) { return w.AddTag(1000, "a"); }},
      {"negative tag code", [](CPacketWriter& w) { return w.AddTag(-1, "a"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CPacketWriter w;
    // An accepted tag comes first, so the check below also shows that a refusal keeps earlier
    // content.
    w.AddTag(TAG_SESSION_ID, "abc");
    EXPECT_EQ(c.add(w), kErrPacketFull);
    EXPECT_EQ(Body(w), "000003abc");
  }
  CPacketWriter w;
  // The longest value allowed, 999 bytes, is still accepted and gives a body of 1005.
  EXPECT_EQ(w.AddTag(TAG_MESSAGE, longValue.data(), kMaxValueLen), kMaxValueLen + kTagHeadLen);
}

TEST(PacketWriter, Header) {
  struct Case {
    int op, seq, len;
    bool ok;
    const char* header;
  } cases[] = {
      {3, 0, 0, true, "0030000000"},
      {443, 999, 9999, true, "4439999999"},
      {1, 65536 + 5, 12, true, "0010050012"},  // sequence taken as 16-bit unsigned
      {1000, 1, 0, false, ""},
      {-1, 1, 0, false, ""},
      {1, 1000, 0, false, ""},
      {1, -1, 0, false, ""},  // 65535 as 16-bit
      {1, 1, 10000, false, ""},
      {1, 1, -1, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.op << "/" << c.seq << "/" << c.len);
    CPacketWriter w;
    // SetHeader does not compare the length with the actual body, so 9999 passes on an empty
    // writer.
    EXPECT_EQ(w.SetHeader(c.op, c.seq, c.len), c.ok);
    int len = 0;
    const char* p = w.GetPacket(len);
    // After a refusal the header still holds the zeros from construction.
    EXPECT_EQ(std::string(p, 10), c.ok ? std::string(c.header) : std::string(10, '\0'));
  }
}

TEST(PacketWriter, ResetEmptiesBuffer) {
  CPacketWriter w;
  w.AddTag(TAG_MESSAGE, "hello");
  w.SetHeader(OP_LOGIN, 1, w.BodyLen());
  w.Reset();
  int len = 0;
  const char* p = w.GetPacket(len);
  EXPECT_EQ(len, kHeaderLen);
  // The packet was 21 bytes long, so 32 bytes cover everything that had been written.
  EXPECT_EQ(std::string(p, 32), std::string(32, '\0'));
}

}  // namespace
}  // namespace vonaril
