/*
 * Checks the text helpers on literal inputs: failure causes through a parameterised suite, the
 * rest through plain tests.
 */
#include "capclient/cap_text.h"

#include <gtest/gtest.h>

namespace drovel {
namespace {

struct CauseCase {
  const char* reply;
  bool failure;
  // Not compared when failure is false.
  const char* cause;
};

class FailureCauseTest : public testing::TestWithParam<CauseCase> {};

TEST_P(FailureCauseTest, ReadsTheCauseBetweenItsQuotes) {
  const auto c = ExtractFailureCause(GetParam().reply);
  // ASSERT ends the case on a mismatch, so the cause is compared only when a failure was both
  // expected and found.
  ASSERT_EQ(c.has_value(), GetParam().failure);
  if (c) {
    EXPECT_EQ(*c, GetParam().cause);
  }
}

// The last case fixes that the search for a cause runs on past the end of the failure element.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailureCauseTest,
    testing::Values(CauseCase{"<ok/>", false, ""},
                    CauseCase{"<failure failureCause=\"Bad id\"/>", true, "Bad id"},
                    CauseCase{"<failure/>", true, ""},                 // no cause
                    CauseCase{"<failure failureCause=\"x", true, ""},  // no "/>"
                    CauseCase{"<failure failureCause=/>", true, ""},   // shorter than quotes
                    CauseCase{"<failure a=\"1\"/><x failureCause=\"late\"/>", true, "late"}));

TEST(CapTextTest, ExtractBetweenTakesTheFirstPair) {
  EXPECT_EQ(*ExtractBetween("<a>1</a><a>2</a>", "<a>", "</a>"), "1");
  // Adjacent tags give a present but empty value, unlike the nullopt of the next two checks.
  EXPECT_EQ(*ExtractBetween("<nonce></nonce>", "<nonce>", "</nonce>"), "");
  EXPECT_FALSE(ExtractBetween("<a>1", "<a>", "</a>"));
  EXPECT_FALSE(ExtractBetween("1</a>", "<a>", "</a>"));
  EXPECT_EQ(ExtractUserUid("<user userUid=\"u-7\" id=\"a\"/>"), "u-7");
  EXPECT_EQ(ExtractUserUid("<user id=\"a\"/>"), "");
  EXPECT_EQ(ExtractUserUid("<user userUid=\"open"), "");
}

TEST(CapTextTest, EscapesTheFiveXmlCharacters) {
  EXPECT_EQ(XmlEscape("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&apos;f");
  EXPECT_EQ(XmlEscape("\xB0\xA1 plain"), "\xB0\xA1 plain");
}

// Needs a process code page where 81, B0 and B3 are lead bytes, such as 949; with a single-byte
// page the cut at 4 would keep B3.
TEST(CapTextTest, CutsNeverInsideADoubleByteCharacter) {
  // "가나" in code page 949 after one ASCII byte: a, B0 A1, B3 AA.
  const std::string text = "a\xB0\xA1\xB3\xAA";
  EXPECT_EQ(CutAtCharBoundary(text, 5), text);
  // Byte 4 falls between B3 and AA, so the cut drops back to 3; likewise 2 drops to 1.
  EXPECT_EQ(CutAtCharBoundary(text, 4), "a\xB0\xA1");
  EXPECT_EQ(CutAtCharBoundary(text, 2), "a");
  EXPECT_EQ(CutAtCharBoundary(text, 0), "");
  EXPECT_TRUE(EndsInsideCharacter("a\xB0"));
  EXPECT_FALSE(EndsInsideCharacter("a\xB0\xA1"));
  // A trail byte in the ASCII range (code page 949's extension) is not a
  // character of its own.
  EXPECT_TRUE(EndsInsideCharacter("\x81\x41\x81"));
}

}  // namespace
}  // namespace drovel
