/*
 * Compares built records with ones assembled independently from literal widths, so a wrong
 * position or width in the layout constants shows as a difference. The remaining tests take the
 * steps one at a time: cutting at double-byte characters, normalising spaces, the block number's
 * range and the frame.
 */
#include "addressclient/request_record.h"

#include <gtest/gtest.h>

#include "addressclient/reply_layout.h"
#include "platform/base/codepage.h"

namespace adrona {
namespace {

// A record written out by hand from its layout.
std::string HandRecord(std::string_view block, std::string_view f1, std::string_view f2,
                       std::string_view f3, char flag) {
  // The widths add up to the layout: 9 + 3 + 89 puts the first text at 101, the three texts end at
  // 359 where the flag sits, and 17 spaces fill up to 377.
  std::string r;
  r += std::string(9, ' ');
  r += block;
  r += std::string(89, ' ');
  // Each text must already fit its field, because the padding is an unsigned difference.
  r += std::string(f1) + std::string(8 - f1.size(), ' ');
  r += std::string(f2) + std::string(100 - f2.size(), ' ');
  r += std::string(f3) + std::string(150 - f3.size(), ' ');
  r += flag;
  r += std::string(17, ' ');
  return r;
}

TEST(RequestRecordTest, FieldsArePaddedInPlace) {
  const std::string record =
      BuildRequestRecord("06236", "  Seoul   Gangnam-gu  ", " Teheran-ro 152 ", "YES", 7);
  ASSERT_EQ(record.size(), kRecordSize);
  // Only the first byte of "YES" is kept, and 7 is written with leading zeros.
  EXPECT_EQ(record, HandRecord("007", "06236", "Seoul Gangnam-gu", "Teheran-ro 152", 'Y'));
}

TEST(RequestRecordTest, LongTextsAreCutAtTheirFields) {
  const std::string f1(20, '1'), f2(130, '2'), f3(400, '3');
  const std::string record = BuildRequestRecord(f1, f2, f3, "N", 999);
  ASSERT_EQ(record.size(), kRecordSize);
  EXPECT_EQ(record, HandRecord("999", f1.substr(0, 8), f2.substr(0, 100), f3.substr(0, 150), 'N'));
}

TEST(RequestRecordTest, HangulIsCutBeforeAHalfCharacter) {
  // "서울특별시" is 10 bytes in CP949: 8 bytes take four characters whole,
  // and a 7-byte budget (one ASCII byte first) takes only three.
  const std::string seoul = plat::Utf8ToAnsi("서울특별시");
  ASSERT_EQ(seoul.size(), 10u);
  const std::string eight = plat::Utf8ToAnsi("서울특별");
  std::string odd = "A";
  odd += seoul;
  const std::string record = BuildRequestRecord(odd, "", "", "", 0);
  EXPECT_EQ(FieldOf(record, kReqField1), plat::Utf8ToAnsi("A서울특 "));
  EXPECT_EQ(CutAtCharBoundary(seoul, 8), eight);
  // Nine bytes would split the fifth character, so the cut is the same as for eight.
  EXPECT_EQ(CutAtCharBoundary(seoul, 9), eight);
  EXPECT_EQ(CutAtCharBoundary(seoul, 10), seoul);
  // A field of Hangul ending exactly at the width keeps its last character.
  std::string hundred;
  while (hundred.size() < 100) hundred += plat::Utf8ToAnsi("가");
  // The extra "x" makes the text 101 bytes long, so it goes through the character-by-character cut
  // and is not returned whole.
  const std::string record2 = BuildRequestRecord("", hundred + "x", "", "", 0);
  EXPECT_EQ(FieldOf(record2, kReqField2), hundred);
}

TEST(RequestRecordTest, EmptyFlagLeavesASpace) {
  const std::string record = BuildRequestRecord("", "", "", "", 12);
  EXPECT_EQ(record, HandRecord("012", "", "", "", ' '));
}

TEST(RequestRecordTest, NormalisationTouchesOnlySpaces) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},         {"   ", ""},  {"  a  b   c ", "a b c"}, {"a\t\tb", "a\t\tb"},
      {" \ta ", "\ta"}, {"ab", "ab"},
  };
  // Tabs are ordinary characters here: a run of them stays, and " \ta " loses only its outer
  // spaces.
  for (const auto& c : cases) EXPECT_EQ(NormaliseSpaces(c.in), c.out) << "[" << c.in << "]";
}

TEST(RequestRecordTest, BlockNumbersOutsideThreeDigitsDoNotFit) {
  EXPECT_TRUE(BlockNoFits(0));
  EXPECT_TRUE(BlockNoFits(999));
  EXPECT_FALSE(BlockNoFits(-1));
  EXPECT_FALSE(BlockNoFits(1000));
}

TEST(RequestRecordTest, FrameIsMarkerAndRecord) {
  const std::string record = BuildRequestRecord("", "x", "", "", 1);
  const std::string message = FrameRequest(record);
  // 18 bytes of marker and 377 of record.
  ASSERT_EQ(message.size(), 395u);
  EXPECT_EQ(message.substr(0, 18), "#CTL:RFN:TXT:0000=");
  EXPECT_EQ(message.substr(18), record);
}

}  // namespace
}  // namespace adrona
