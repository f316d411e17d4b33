/*
 * Checks reading, listing, rewriting and deleting of profile entries, through both the
 * Windows-shaped functions and the plat helpers, on real files in a scratch directory. The
 * reading, number, rewrite and refusal tests are tables: a loop makes one call per row and
 * compares what came back, or the bytes left in the file. Expected file contents are compared byte
 * for byte, so a changed line end or a lost blank line fails the test. The remaining tests cover
 * file modes, name lists that end with a second zero, and several threads writing to one file.
 */
#include "platform/base/ini.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/folders.h"
#include "platform/base/scratch_dir.h"

namespace {

// One file exercising every reading rule. 가 (B0 A1) names a section; its key
// 똠 (8C 63) ends in a trail byte that looks like 'c'.
constexpr char kSettings[] =
    "; settings of the test\r\n"
    "top=before any section\r\n"
    "[Server]\r\n"
    "Host = gw.example.test \r\n"
    "  Name  =  \"  quoted value  \"  \r\n"
    "Single='single'\r\n"
    "Unmatched=\"open\r\n"
    "Mixed=\"a'\r\n"
    "Empty=\r\n"
    "Blank =   \r\n"
    ";Commented=yes\r\n"
    "  ; Indented=yes\r\n"
    "Dup=first\r\n"
    "dup=second\r\n"
    "Long=0123456789\r\n"
    "NoEquals line\r\n"
    "Hangul=\xC7\xD1\xB1\xDB\r\n"
    "\r\n"
    "[ Spaced Section ]\r\n"
    "key=in spaced\r\n"
    "[\xB0\xA1]\r\n"
    "\x8C\x63=lower trail\r\n"
    "[server]\r\n"
    "Later=from the second copy\r\n"
    "Host=shadowed\r\n";

// gtest builds a new fixture object for each test, so dir_ is not carried over from one test to
// the next, and two tests can both use the name "s.ini".
class IniTest : public ::testing::Test {
 protected:
  // Returns the full path, ready to pass to the functions under test. A failed write is recorded
  // with EXPECT and the test goes on, because gtest's ASSERT macros work only in functions
  // returning void.
  std::string Write(const std::string& name, const std::string& text) {
    std::string path = dir_ / name;
    EXPECT_TRUE(plat::WriteFileAtomic(path, text));
    return path;
  }
  // The result of ReadFile is dropped, so a failed read is not reported here; the caller's
  // comparison with the expected text has to show it.
  std::string Read(const std::string& path) {
    std::string data;
    plat::ReadFile(path, data);
    return data;
  }
  // File names without their directory. The iterator gives them in no particular order, so a
  // comparison with more than one name would need sorting first.
  std::vector<std::string> Listing() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
      names.push_back(e.path().filename());
    return names;
  }

  plat::ScratchDir dir_;
};

TEST_F(IniTest, ReadingRules) {
  const std::string file = Write("s.ini", kSettings);
  // This file is not created; it stands for the missing-file case.
  const std::string absent = dir_ / "absent.ini";
  const struct {
    const char* what;
    const std::string* file;
    const char* section;
    const char* key;
    const char* def;
    // The size told to the function, not that of the real buffer. It must stay at or below the 64
    // bytes of buf, or the call may write past the end.
    DWORD size;
    const char* want;
  } cases[] = {
      {"missing file", &absent, "Server", "Host", "dflt", 64, "dflt"},
      {"missing section", &file, "Nope", "Host", "dflt", 64, "dflt"},
      {"missing key", &file, "Server", "Nope", "dflt", 64, "dflt"},
      {"default loses trailing blanks", &file, "Server", "Nope", " dflt \t ", 64, " dflt"},
      {"null default", &file, "Server", "Nope", nullptr, 64, ""},
      {"default is cut too", &file, "Server", "Nope", "abcdef", 4, "abc"},
      {"case of names", &file, "SERVER", "hOST", "", 64, "gw.example.test"},
      {"blanks around names in the call", &file, " Server ", " Host\t", "", 64, "gw.example.test"},
      {"blanks dropped, quotes removed", &file, "Server", "Name", "", 64, "  quoted value  "},
      {"single quotes", &file, "Server", "Single", "", 64, "single"},
      {"unmatched quote kept", &file, "Server", "Unmatched", "", 64, "\"open"},
      {"different quotes kept", &file, "Server", "Mixed", "", 64, "\"a'"},
      {"empty value is not the default", &file, "Server", "Empty", "dflt", 64, ""},
      {"blank value", &file, "Server", "Blank", "dflt", 64, ""},
      {"comment line", &file, "Server", "Commented", "dflt", 64, "dflt"},
      {"indented comment line", &file, "Server", "; Indented", "dflt", 64, "dflt"},
      {"first duplicate wins", &file, "Server", "DUP", "", 64, "first"},
      {"cut to size - 1", &file, "Server", "Long", "", 5, "0123"},
      {"exact fit", &file, "Server", "Long", "", 11, "0123456789"},
      {"size 1", &file, "Server", "Long", "", 1, ""},
      {"line without '='", &file, "Server", "NoEquals line", "dflt", 64, "dflt"},
      {"key before any section", &file, "", "top", "dflt", 64, "dflt"},
      {"value bytes as stored", &file, "Server", "Hangul", "", 64, "\xC7\xD1\xB1\xDB"},
      {"blanks inside the brackets", &file, "spaced section", "KEY", "", 64, "in spaced"},
      {"double-byte names", &file, "\xB0\xA1", "\x8C\x63", "", 64, "lower trail"},
      {"trail byte case is not folded", &file, "\xB0\xA1", "\x8C\x43", "dflt", 64, "dflt"},
      {"second copy of a section", &file, "Server", "Later", "", 64, "from the second copy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    char buf[64];
    // Filling the buffer first makes a missing terminating zero visible: without it the string
    // read from buf would run on into the X bytes.
    std::memset(buf, 'X', sizeof buf);
    DWORD n = GetPrivateProfileStringA(c.section, c.key, c.def, buf, c.size, c.file->c_str());
    EXPECT_EQ(std::string(buf), c.want);
    // The returned count leaves out the terminating zero, also for a cut value: Long with size 5
    // gives "0123" and 4.
    EXPECT_EQ(n, std::strlen(c.want));
  }
  EXPECT_EQ(plat::IniRead(file, "server", "host", "d"), "gw.example.test");
  // The C++ form hands the default back as given, with its trailing blanks, while the table above
  // expects the Windows-shaped function to drop them.
  EXPECT_EQ(plat::IniRead(file, "server", "none", "d  "), "d  ");
}

// The default 77 differs from the numbers in the file, so a row shows whether the default or a
// parsed value came back: "letters=abc" gives 0, but an empty value and a missing key give 77.
// "lead0=010" must read as 10, since a leading zero does not mean octal, and "bare=0x" as 0, since
// no hex digit follows the prefix.
TEST_F(IniTest, Numbers) {
  const std::string file = Write("n.ini",
                                 "[n]\n"
                                 "dec=42\nneg= -17\nplus=+8\nhex=0x1F\nHEX=0X1f\nnegHex=-0x10\n"
                                 "trailing=12abc\nletters=abc\nempty=\nblank=  7  \nquoted=\"5\"\n"
                                 "big=99999999999\nsmall=-99999999999\nbare=0x\nlead0=010\n");
  const struct {
    const char* key;
    int want;
  } cases[] = {
      {"dec", 42},        {"neg", -17},    {"plus", 8},      {"hex", 31},
      {"HEX", 31},        {"negHex", -16}, {"trailing", 12}, {"letters", 0},
      {"empty", 77},      {"blank", 7},    {"quoted", 5},    {"big", INT_MAX},
      {"small", INT_MIN}, {"bare", 0},     {"lead0", 10},    {"missing", 77},
  };
  for (const auto& c : cases) {
    // The function returns an unsigned number, so negative values come back wrapped and the cast
    // restores the sign.
    EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA("n", c.key, 77, file.c_str())), c.want)
        << c.key;
  }
  // Without the cast, a default of -1 shows up as its unsigned 32-bit pattern.
  EXPECT_EQ(GetPrivateProfileIntA("n", "missing", -1, file.c_str()), 0xFFFFFFFFu);
  EXPECT_EQ(plat::IniReadInt(file, "N", "DEC", 0), 42);
}

// Each row gives the whole file before and after one call. A null key deletes the section and a
// null value deletes the key, as the last rows do. Deleting something that is not there counts as
// success: the call still returns TRUE, an existing file keeps its bytes, and a missing file is
// not created.
TEST_F(IniTest, Rewrites) {
  const struct {
    const char* what;
    const char* before;  // nullptr: no file
    const char* section;
    const char* key;
    const char* value;
    const char* after;  // nullptr: no file
  } cases[] = {
      {"replace in place, other lines untouched",
       "; c\r\n[A]\r\nx = 1 ; part of the value\r\n  y=2\r\n\r\n[B]\r\nx=3", "a", "X", "9",
       "; c\r\n[A]\r\nx = 9\r\n  y=2\r\n\r\n[B]\r\nx=3"},
      {"quoted old value", "[A]\nx=\"old\"\n", "A", "x", "new", "[A]\nx=new\n"},
      {"new key after the section's last line", "[A]\nx=1\n; note\n\n[B]\nz=3\n", "A", "new", "v",
       "[A]\nx=1\n; note\nnew=v\n\n[B]\nz=3\n"},
      {"new key in a last line without line end", "[A]\r\nx=1", "A", "k", "v",
       "[A]\r\nx=1\r\nk=v\r\n"},
      {"new section after a blank line", "[A]\nx=1\n", "N", "k", "v", "[A]\nx=1\n\n[N]\nk=v\n"},
      {"new section, file ends in a blank line", "[A]\r\nx=1\r\n\r\n", "N", "k", "v",
       "[A]\r\nx=1\r\n\r\n[N]\r\nk=v\r\n"},
      {"new section, no final line end", "[A]\nx=1", "N", "k", "v", "[A]\nx=1\n\n[N]\nk=v\n"},
      {"new file uses CR LF", nullptr, "N", "k", "v", "[N]\r\nk=v\r\n"},
      {"empty file", "", "N", "k", "", "[N]\r\nk=\r\n"},
      {"delete key, every copy in the section", "[A]\nx=1\nX=dup\ny=2\n[B]\nx=3\n", "a", "x",
       nullptr, "[A]\ny=2\n[B]\nx=3\n"},
      {"delete section with its comments", "[A]\nx=1\n\n[B]\n; c\ny=2\n\n[C]\nz=3\n", "b", nullptr,
       nullptr, "[A]\nx=1\n\n[C]\nz=3\n"},
      {"delete missing key", "[A]\nx=1", "A", "nope", nullptr, "[A]\nx=1"},
      {"delete section of a missing file", nullptr, "A", nullptr, nullptr, nullptr},
      {"delete key of a missing file", nullptr, "A", "x", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir_ / "w.ini";
    // Rows share one path, so the file of the previous row has to go first; otherwise a row whose
    // before is null would not start from a missing file.
    std::filesystem::remove(path);
    if (c.before != nullptr) Write("w.ini", c.before);
    EXPECT_EQ(WritePrivateProfileStringA(c.section, c.key, c.value, path.c_str()), TRUE);
    if (c.after == nullptr) {
      EXPECT_FALSE(std::filesystem::exists(path));
    } else {
      EXPECT_EQ(Read(path), c.after);
      EXPECT_EQ(Listing(), std::vector<std::string>{"w.ini"});  // the temporary file is gone
    }
  }
}

// The value is written with blanks around it and read back without them, because reading drops
// blanks outside quotes. The second write goes to the existing file and must add its section
// there, leaving the first one readable.
TEST_F(IniTest, WriteThenReadBack) {
  const std::string path = dir_ / "rw.ini";
  ASSERT_TRUE(plat::IniWrite(path, "\xB0\xA1", "Name", "  \xC7\xD1\xB1\xDB  "));
  ASSERT_TRUE(plat::IniWrite(path, "Other", "n", "5"));
  EXPECT_EQ(plat::IniRead(path, "\xB0\xA1", "name", ""), "\xC7\xD1\xB1\xDB");
  EXPECT_EQ(plat::IniReadInt(path, "other", "N", 0), 5);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The mode of an existing file is kept.
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  // The new value differs from the stored 5 on purpose of the check: an equal value would yield no
  // new text from SetValue, and the mode after a replacement would go untested.
  ASSERT_TRUE(plat::IniWrite(path, "Other", "n", "6"));
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// Each row holds text that would read back as something else. Key "x=y" with value 1 would become
// key "x" with value "y=1", section "A]x" would be read as "A", and "[B]" and "; c" would turn
// into a header and a comment. The last row has a null section.
TEST_F(IniTest, RefusedWritesLeaveTheFileAlone) {
  const std::string before = "[A]\r\nx=1\r\n";
  const std::string path = Write("r.ini", before);
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"A", "x", "1\r\n[Injected]\r\nadmin=1"},
      {"A", "x", "1\nmore=2"},
      {"A\r\n[B", "x", "1"},
      {"A]x", "x", "1"},
      {"A", "x=y", "1"},
      {"A", "[B]", "1"},
      {"A", "; c", "1"},
      {nullptr, "x", "1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WritePrivateProfileStringA(c.section, c.key, c.value, path.c_str()), FALSE)
        << (c.section ? c.section : "(null)") << " " << c.key << " " << c.value;
  }
  // One comparison after the loop is enough, since a change made by an earlier row would still
  // show here.
  EXPECT_EQ(Read(path), before);
  // A path that cannot be read as a file is not replaced.
  std::filesystem::create_directory(dir_ / "folder.ini");
  EXPECT_EQ(WritePrivateProfileStringA("A", "x", "1", (dir_ / "folder.ini").c_str()), FALSE);
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "folder.ini"));
}

TEST_F(IniTest, NameLists) {
  const std::string file = Write("s.ini", kSettings);
  // The length is given explicitly because the text holds zeros: 7 bytes for Server, 15 for Spaced
  // Section, 3 for the double-byte name and 1 for the closing zero make 26. The functions return
  // 25, as the closing zero is not counted. The later [server] header adds no entry.
  const std::string all("Server\0Spaced Section\0\xB0\xA1\0\0", 26);
  char buf[64];
  EXPECT_EQ(GetPrivateProfileSectionNamesA(buf, sizeof buf, file.c_str()), all.size() - 1);
  EXPECT_EQ(std::string(buf, all.size()), all);
  // With a null section the key and the default play no part, and the result equals that of the
  // section name function.
  EXPECT_EQ(GetPrivateProfileStringA(nullptr, "ignored", "d", buf, sizeof buf, file.c_str()),
            all.size() - 1);
  EXPECT_EQ(std::string(buf, all.size()), all);

  // A list that does not fit is cut and still ends with two zeros.
  std::memset(buf, 'X', sizeof buf);
  // Of the 10 bytes, two go to the closing zeros, which leaves 8 for the cut list: "Server", its
  // zero and the "S" of the next name. The X after them shows that nothing was written past the
  // given size.
  EXPECT_EQ(GetPrivateProfileSectionNamesA(buf, 10, file.c_str()), 8u);
  EXPECT_EQ(std::string(buf, 11), std::string("Server\0S\0\0X", 11));

  EXPECT_EQ(GetPrivateProfileStringA("spaced section", nullptr, "d", buf, sizeof buf, file.c_str()),
            4u);
  EXPECT_EQ(std::string(buf, 5), std::string("key\0\0", 5));
  // A missing section gives an empty list of two zeros, not the default "d".
  EXPECT_EQ(GetPrivateProfileStringA("nope", nullptr, "d", buf, sizeof buf, file.c_str()), 0u);
  EXPECT_EQ(std::string(buf, 2), std::string("\0\0", 2));
  EXPECT_EQ(GetPrivateProfileSectionNamesA(buf, sizeof buf, (dir_ / "absent").c_str()), 0u);
  EXPECT_EQ(std::string(buf, 2), std::string("\0\0", 2));

  EXPECT_EQ(plat::IniSectionNames(file),
            (std::vector<std::string>{"Server", "Spaced Section", "\xB0\xA1"}));

  // A damaged file: an empty name would end the list early and a NUL byte
  // would split a name in two; the list holds what a C reader can use.
  const std::string damaged = Write("d.ini", std::string("[]\n[a\0b]\nk=1\n[CAP]\n", 20));
  // The empty name is left out and the second one is cut at its NUL byte to "a", so the list is
  // "a" and "CAP" with their zeros: 2 + 4 = 6 bytes, plus the closing zero.
  EXPECT_EQ(GetPrivateProfileSectionNamesA(buf, sizeof buf, damaged.c_str()), 6u);
  EXPECT_EQ(std::string(buf, 7), std::string("a\0CAP\0\0", 7));
  // Keys from both copies of the section are listed: Later comes from the second, whose Host is
  // already in the list. The differently cased dup is dropped as a repeat, and comment lines and
  // the line without '=' give no key.
  EXPECT_EQ(plat::IniKeyNames(file, "SERVER"),
            (std::vector<std::string>{"Host", "Name", "Single", "Unmatched", "Mixed", "Empty",
                                      "Blank", "Dup", "Long", "Hangul", "Later"}));
}

// Builds section and key names such as S3 or k12.
std::string Name(char prefix, int n) {
  std::string s(1, prefix);
  s.append(std::to_string(n));
  return s;
}

// Each write replaces the whole file, so two threads that read the same old text would drop each
// other's keys if the read, edit and replace steps were not serialised. Every thread has its own
// section, and the number encodes both loops: thread 3 stores 307 under k7 of S3.
TEST_F(IniTest, ConcurrentWritersLoseNothing) {
  const std::string path = dir_ / "c.ini";
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        plat::IniWrite(path, Name('S', t), Name('k', i), std::to_string(t * 100 + i));
      }
    });
  }
  // Reading starts only after all writers have finished.
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < 4; ++t) {
    for (int i = 0; i < 20; ++i) {
      // The default -1 is never stored, since the values run from 0 to 319, so it marks a lost
      // key.
      EXPECT_EQ(plat::IniReadInt(path, Name('S', t), Name('k', i), -1), t * 100 + i);
    }
  }
}

}  // namespace
