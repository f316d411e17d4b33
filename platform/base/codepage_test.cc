#include "platform/base/codepage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace plat {
namespace {

// Switches the process code page for one test and restores it afterwards.
class CodePageGuard {
 public:
  explicit CodePageGuard(int cp) : old_(AnsiCodePage()) { SetAnsiCodePage(cp); }
  ~CodePageGuard() { SetAnsiCodePage(old_); }

 private:
  int old_;
};

TEST(CodePage, DefaultsTo949AndIgnoresUnknownPages) {
  if (std::getenv("ZAV_ANSI_CODEPAGE") == nullptr) {
    EXPECT_EQ(AnsiCodePage(), 949);
  }
  const int before = AnsiCodePage();
  SetAnsiCodePage(12345);
  EXPECT_EQ(AnsiCodePage(), before);
  CodePageGuard g(1252);
  EXPECT_EQ(AnsiCodePage(), 1252);
}

struct RoundTrip {
  const char16_t* wide;
  const char* utf8;
  const char* cp949;
};

TEST(CodePage, Korean949RoundTrips) {
  const RoundTrip cases[] = {
      {u"", "", ""},
      {u"abc 123", "abc 123", "abc 123"},
      {u"\uAC00", "\xEA\xB0\x80", "\xB0\xA1"},                                        // 가
      {u"\uD55C\uAE00", "\xED\x95\x9C\xEA\xB8\x80", "\xC7\xD1\xB1\xDB"},              // 한글
      {u"\uC804\uD654 123", "\xEC\xA0\x84\xED\x99\x94 123", "\xC0\xFC\xC8\xAD 123"},  // 전화
      {u"\uB620", "\xEB\x98\xA0", "\x8C\x63"},  // 똠: extended syllable, trail byte is 'c'
  };
  CodePageGuard g(949);
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(WideToAnsi(c.wide), c.cp949);
    EXPECT_EQ(AnsiToWide(c.cp949), c.wide);
    EXPECT_EQ(Utf8ToAnsi(c.utf8), c.cp949);
    EXPECT_EQ(AnsiToUtf8(c.cp949), c.utf8);
    EXPECT_EQ(Utf8ToWide(c.utf8), c.wide);
    EXPECT_EQ(WideToUtf8(c.wide), c.utf8);
  }
}

TEST(CodePage, UnrepresentableAndMalformedBecomeQuestionMarks) {
  CodePageGuard g(949);
  // A Thai letter and an emoji (a surrogate pair: one character, one '?').
  EXPECT_EQ(WideToAnsi(u"a\u0E01b\U0001F600c\uAC00"), "a?b?c\xB0\xA1");
  EXPECT_EQ(Utf8ToAnsi("x\xF0\x9F\x98\x80y"), "x?y");
  // A lead byte at the end, a lead byte before a byte that cannot follow it,
  // a byte that is never valid.
  EXPECT_EQ(AnsiToWide("ab\xB0"), u"ab?");
  EXPECT_EQ(AnsiToWide("\xB0 x"), u"? x");
  EXPECT_EQ(AnsiToUtf8("\xFF\xB0\xA1"), "?\xEA\xB0\x80");
  // Broken UTF-8 and lone surrogates.
  EXPECT_EQ(Utf8ToWide("a\xFF"
                       "b\xC3"),
            u"a?b?");
  EXPECT_EQ(Utf8ToAnsi("\xED\xA0\x80!"),
            "??"
            "?!");  // an encoded surrogate is three bad bytes
  const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00, 0};
  EXPECT_EQ(WideToAnsi(lone), "a?b?");
  EXPECT_EQ(WideToUtf8(lone), "a?b?");
}

TEST(CodePage, OtherPages) {
  {
    CodePageGuard g(1252);
    EXPECT_EQ(WideToAnsi(u"caf\u00E9 \u20AC \uAC00"), "caf\xE9 \x80 ?");
    EXPECT_EQ(AnsiToUtf8("\xE9"), "\xC3\xA9");
    EXPECT_FALSE(IsDBCSLeadByte(0xB0));
    EXPECT_EQ(AnsiCharCount("\xB0\xA1x"), 3u);
  }
  {
    CodePageGuard g(65001);
    EXPECT_EQ(WideToAnsi(u"\uAC00a"),
              "\xEA\xB0\x80"
              "a");
    EXPECT_EQ(AnsiToWide("\xEA\xB0\x80\xFF"), u"\uAC00?");
    EXPECT_FALSE(IsDBCSLeadByte(0xEA));
    EXPECT_EQ(AnsiCharCount("\xEA\xB0\x80"
                            "a"),
              2u);
  }
}

TEST(CodePage, LeadBytesAndCharacterCount) {
  CodePageGuard g(949);
  EXPECT_FALSE(IsDBCSLeadByte(0x80));
  EXPECT_TRUE(IsDBCSLeadByte(0x81));
  EXPECT_TRUE(IsDBCSLeadByte(0xFE));
  EXPECT_FALSE(IsDBCSLeadByte(0xFF));
  EXPECT_FALSE(IsDBCSLeadByte('A'));

  const struct {
    const char* text;
    std::size_t chars;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"\xB0\xA1", 1},
      {"a\xB0\xA1"
       "b\xC7\xD1\xB1\xDB",
       5},
      {"\x8C\x63\x8C\x43", 2},  // trail bytes that look like ASCII letters
      {"\xB0\xA1\xB0", 2},      // lead byte at the very end
  };
  for (const auto& c : cases) EXPECT_EQ(AnsiCharCount(c.text), c.chars) << c.text;
}

TEST(CodePage, ConcurrentConversionsDoNotInterfere) {
  CodePageGuard g(949);
  std::vector<std::thread> threads;
  std::vector<int> bad(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &bad] {
      for (int i = 0; i < 500; ++i) {
        std::u16string w = u"\uD55C\uAE00 " + std::u16string(1, static_cast<char16_t>(u'0' + t));
        std::string a = WideToAnsi(w);
        if (a != std::string("\xC7\xD1\xB1\xDB ") + static_cast<char>('0' + t)) ++bad[t];
        if (AnsiToWide(a) != w) ++bad[t];
        if (AnsiToUtf8(a) != WideToUtf8(w)) ++bad[t];
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(bad[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace plat
