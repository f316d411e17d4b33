#include "platform/base/text_quote.h"

#include <gtest/gtest.h>

namespace plat {
namespace {

TEST(QuoteText, EscapesWhatCouldBreakTheLine) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"", "\"\""},
      {"plain 01", "\"plain 01\""},
      {"\xED\x95\x9C", "\"\xED\x95\x9C\""},  // UTF-8 stays as it is
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\n\r\t", "\"\\n\\r\\t\""},
      {std::string("\0\x1b\x7f", 3), "\"\\x00\\x1B\\x7F\""},
  };
  for (const auto& c : cases) EXPECT_EQ(QuoteText(c.in), c.out) << c.out;

  // As a JSON string the same bytes differ only in how other control bytes
  // are written.
  EXPECT_EQ(QuoteText(std::string("a\"\n\0\x1b\x7f\xED\x95\x9C", 9), QuoteStyle::kJson),
            "\"a\\\"\\n\\u0000\\u001b\\u007f\xED\x95\x9C\"");
}

}  // namespace
}  // namespace plat
