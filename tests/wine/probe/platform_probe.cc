// platform_probe: prints what the platform layer makes of a table of inputs,
// so that the Linux build and the Windows build (under Wine) can be compared
// line by line (tests/wine/cases/platform_*.case).
//
//   platform_probe codepage      conversions of awkward texts in four pages
//   platform_probe ini FOLDER    INI reading, numbers, name lists and a write
//                                of a file made in FOLDER

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/base/folders.h"
#include "platform/base/ini.h"
#include "platform/base/program_args.h"

namespace {

std::string Hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string Hex16(std::u16string_view text) {
  char buf[8];
  std::string out;
  for (char16_t c : text) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
      out += buf;
    }
  }
  return out;
}

int Codepage() {
  // Narrow texts, each read as ANSI and as UTF-8.
  const std::vector<std::string> narrow = {
      "",
      "plain ascii",
      "\xB0\xA1\xC7\xD1\xB1\xDB",  // 가한글 in CP949
      "\x8C\x63\x8C\x43",          // extended syllables, ASCII-looking trail bytes
      "ab\xB0",                    // a lead byte at the end
      "\xB0 x",                    // a lead byte before a byte that cannot follow it
      "\xFF\xB0\xA1",              // a byte that is never valid
      "\xEA\xB0\x80",              // 가 in UTF-8
      "a\xFF"
      "b\xC3",               // broken UTF-8, cut off at the end
      "\xED\xA0\x80!",       // an encoded surrogate
      "x\xF0\x9F\x98\x80y",  // an emoji in UTF-8
      "\xE0"
      "A",                         // a UTF-8 lead byte before ASCII
      "caf\xE9 \x80",              // CP1252
      "\x82\xA0\x83\x41",          // Shift-JIS
      "\x80\x81\x8D\x9F\xA0\xFD",  // bytes some pages leave undefined
  };
  const std::vector<std::u16string> wide = {
      u"",
      u"\uAC00\uD55C\uAE00 123",
      u"a\u0E01b\U0001F600c\uAC00",  // not in CP949: a Thai letter, an emoji
      std::u16string{u'a', char16_t(0xD800), u'b', char16_t(0xDC00)},  // lone surrogates
      u"caf\u00E9 \u20AC",
      u"\u3042\u30A2\u4E00",
      u"\uFFFD\uFEFF",
      u"\u0080\u0081\u009F\uF8F0",  // C1 controls, private use
  };
  for (int page : {949, 1252, 65001, 932}) {
    plat::SetAnsiCodePage(page);
    std::printf("== page %d\n", plat::AnsiCodePage());
    for (const std::string& n : narrow) {
      std::printf(
          "[%s] ansi->wide %s | ansi->utf8 %s | utf8->ansi %s | utf8->wide %s | chars %zu\n",
          Hex(n).c_str(), Hex16(plat::AnsiToWide(n)).c_str(), Hex(plat::AnsiToUtf8(n)).c_str(),
          Hex(plat::Utf8ToAnsi(n)).c_str(), Hex16(plat::Utf8ToWide(n)).c_str(),
          plat::AnsiCharCount(n));
    }
    for (const std::u16string& w : wide) {
      std::printf("[%s] wide->ansi %s | wide->utf8 %s\n", Hex16(w).c_str(),
                  Hex(plat::WideToAnsi(w)).c_str(), Hex(plat::WideToUtf8(w)).c_str());
    }
  }
  return 0;
}

const char kSettings[] =
    "; a comment\r\n"
    "top=before any section\r\n"
    "[Server]\r\n"
    "Host = gw.example.test \r\n"
    "Name=\"  quoted value  \"\r\n"
    "Single='single'\r\n"
    "Unmatched=\"open\r\n"
    "Mixed=\"a'\r\n"
    "Empty=\r\n"
    "Blank=   \r\n"
    ";Commented=yes\r\n"
    "Dup=first\r\n"
    "DUP=second\r\n"
    "NoEquals line\r\n"
    "Hangul=\xC7\xD1\xB1\xDB\r\n"
    "dec=42\r\nneg= -17\r\nhex=0x1F\r\ntrailing=12abc\r\nletters=abc\r\n"
    "[ spaced section ]\r\n"
    "key=in spaced\r\n"
    "[Second]\r\n"
    "a=1\r\n";

int Ini(const std::string& folder) {
  const std::string file = plat::JoinPath(folder, "probe.ini");
  if (!plat::WriteFileAtomic(file, kSettings)) {
    std::printf("cannot write %s\n", file.c_str());
    return 1;
  }
  const char* reads[][2] = {
      {"Server", "Host"},          {"SERVER", "hOST"},   {" Server ", " Host\t"},
      {"Server", "Name"},          {"Server", "Single"}, {"Server", "Unmatched"},
      {"Server", "Mixed"},         {"Server", "Empty"},  {"Server", "Blank"},
      {"Server", "Commented"},     {"Server", "Dup"},    {"Server", "Nope"},
      {"Server", "NoEquals line"}, {"", "top"},          {"Server", "Hangul"},
      {"spaced section", "KEY"},   {"Nope", "Host"},
  };
  for (const auto& r : reads)
    std::printf("read [%s] %s: %s\n", r[0], r[1],
                Hex(plat::IniRead(file, r[0], r[1], "<d>")).c_str());
  for (const char* key : {"dec", "neg", "hex", "trailing", "letters", "Empty", "missing"})
    std::printf("int %s: %d\n", key, plat::IniReadInt(file, "Server", key, 77));
  std::printf("sections:");
  for (const std::string& s : plat::IniSectionNames(file)) std::printf(" [%s]", s.c_str());
  std::printf("\nkeys of Second:");
  for (const std::string& k : plat::IniKeyNames(file, "second")) std::printf(" [%s]", k.c_str());
  std::printf("\n");
  std::printf("write Second b: %d\n", plat::IniWrite(file, "Second", "b", "two") ? 1 : 0);
  std::printf("write Second a: %d\n", plat::IniWrite(file, "second", "A", "one") ? 1 : 0);
  std::printf("write New k: %d\n", plat::IniWrite(file, "New", "k", "v") ? 1 : 0);
  std::printf("write a line break: %d\n", plat::IniWrite(file, "New", "k", "v\r\nx=y") ? 1 : 0);
  std::printf("write a bracket: %d\n", plat::IniWrite(file, "New]", "k", "v") ? 1 : 0);
  std::printf("read back Second a: %s\n", plat::IniRead(file, "Second", "a", "<d>").c_str());
  std::printf("read back Second b: %s\n", plat::IniRead(file, "Second", "b", "<d>").c_str());
  std::printf("read back New k: %s\n", plat::IniRead(file, "New", "k", "<d>").c_str());
  std::printf("keys of Second after the writes:");
  for (const std::string& k : plat::IniKeyNames(file, "Second")) std::printf(" [%s]", k.c_str());
  std::printf("\nint of no section: %d\n", plat::IniReadInt(file, "", "top", 77));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = plat::ProgramArguments(argc, argv);
  if (args.size() == 2 && args[1] == "codepage") return Codepage();
  if (args.size() == 3 && args[1] == "ini") return Ini(args[2]);
  std::fputs("usage: platform_probe codepage | ini FOLDER\n", stderr);
  return 2;
}
