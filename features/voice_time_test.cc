#include "features/voice_time.h"

#include <gtest/gtest.h>

#include "features/voice_message.h"
#include "platform/base/codepage.h"

namespace vonaril {
namespace {

TEST(ListStartTime, SeventeenOrTwentyDigits) {
  const struct {
    const char* in;
    bool accept20;
    const char* want;  // null: refused
  } cases[] = {
      {"20261201093000123", true, "20261201093000123000"},
      {"20261201093000123", false, "20261201093000123000"},
      {"20261201093000123999", true, "20261201093000123999"},  // last three not checked
      {"20261201093000123999", false, nullptr},
      {"2026-12-01 09:30:00.123", true, nullptr},  // 23 bytes
      {"2026/12/01093000123", true, nullptr},      // 19 bytes
      {"2026-12-0109300012", true, nullptr},       // 18 bytes
      {"20260230093000123", true, nullptr},        // 30 February
      {"2026120109300012x", true, nullptr},        // 16 digits left
  };
  for (const auto& c : cases) {
    const std::optional<std::string> got = ListStartTime(std::string(c.in), c.accept20);
    EXPECT_EQ(c.want ? std::optional<std::string>(c.want) : std::nullopt, got) << c.in;
  }
  EXPECT_FALSE(ListStartTime(std::nullopt, true));
}

TEST(VoiceReserveTime, UpToTheLastMinuteOfTheFortiethDay) {
  SYSTEMTIME now{};
  now.wYear = 2026;
  now.wMonth = 12;
  now.wDay = 20;
  now.wHour = 10;
  // 40 days after 20 December 2026: 29 January 2027.
  const struct {
    const char* in;
    bool ok;
  } cases[] = {
      {"20270129235900000", true},  {"20270129235959999", true},  // within the last minute
      {"20270130000000000", false}, {"20261220100000000", true},
      {"20251231120000000", false},  // a year before
      {"2027-01-29 23:59", false},   // separators: not 17 bytes
      {"20270229120000000", false},  // not a leap year
      {"2027012912000000", false},   // 16 digits
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.ok, VoiceReserveTime(std::string(c.in), now).has_value()) << c.in;
}

TEST(CutPollText, PartsOf698BytesWithoutSplittingACharacter) {
  plat::SetAnsiCodePage(949);
  EXPECT_EQ((std::vector<std::string>{"short"}), CutPollText("short"));
  const std::vector<std::string> plain = CutPollText(std::string(2000, 'a'));
  ASSERT_EQ(3u, plain.size());
  EXPECT_EQ(698u, plain[0].size());
  EXPECT_EQ(698u, plain[1].size());
  EXPECT_EQ(604u, plain[2].size());
  // One byte, then double-byte characters: the first cut falls inside one,
  // which goes whole into the next part.
  const std::string hangul = plat::Utf8ToAnsi("가");
  ASSERT_EQ(2u, hangul.size());
  std::string text = "a";
  for (int i = 0; i < 999; ++i) text += hangul;
  const std::vector<std::string> parts = CutPollText(text);
  ASSERT_EQ(3u, parts.size());
  EXPECT_EQ(697u, parts[0].size());
  EXPECT_EQ(698u, parts[1].size());
  EXPECT_EQ(text, parts[0] + parts[1] + parts[2]);
  EXPECT_EQ(hangul, parts[1].substr(0, 2));
}

}  // namespace
}  // namespace vonaril
