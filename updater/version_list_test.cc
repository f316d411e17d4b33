#include "updater/version_list.h"

#include <gtest/gtest.h>

#include "platform/base/folders.h"
#include "platform/base/ini.h"
#include "platform/base/scratch_dir.h"

namespace tidewell {
namespace {

TEST(RecordVersions, OneWriteKeepsOtherLinesAndReadsBackAsWritten) {
  const VersionRecord a{"a.dll", "Excute", {2024, 1, 2, 3, 4, 5}, 10};
  const VersionRecord b{"b.ini", "Config", {2024, 6, 7, 8, 9, 10}, 20};
  const std::string a_keys =
      "FileName=a.dll\r\nDirectory=Excute\r\nModDateTime=2024-01-02 03:04:05\r\nFileSize=10\r\n";
  const std::string b_keys =
      "FileName=b.ini\r\nDirectory=Config\r\nModDateTime=2024-06-07 08:09:10\r\nFileSize=20\r\n";
  const struct {
    const char* name;
    std::string before, after;
  } cases[] = {
      {"no list yet", "",
       "[Release]\r\nSerial=7\r\nSHA256=ab\r\n\r\n[a.dll]\r\n" + a_keys + "\r\n[b.ini]\r\n" +
           b_keys},
      {"sections in place, other keys and comments kept, LF kept",
       "; mine\n[A.DLL]\nFileSize=1\nExtra=x\n[other]\nk=v\n[Release]\nSerial=6\n",
       "; mine\n[A.DLL]\nFileName=a.dll\nDirectory=Excute\nModDateTime=2024-01-02 03:04:05\n"
       "FileSize=10\nExtra=x\n[other]\nk=v\n[Release]\nSerial=7\nSHA256=ab\n\n[b.ini]\n"
       "FileName=b.ini\nDirectory=Config\nModDateTime=2024-06-07 08:09:10\nFileSize=20\n"},
      {"a last line without its end, a section given twice",
       "[a.dll]\r\nFileSize=1\r\n[a.dll]\r\nFileSize=2\r\nKeep=1",
       "[a.dll]\r\n" + a_keys + "[a.dll]\r\nKeep=1\r\n\r\n[Release]\r\nSerial=7\r\nSHA256=ab\r\n" +
           "\r\n[b.ini]\r\n" + b_keys},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plat::ScratchDir scratch;
    const std::string list = scratch / "Version.ini";
    if (!c.before.empty()) {
      ASSERT_TRUE(plat::WriteFileAtomic(list, c.before, 0644));
    }
    ASSERT_TRUE(RecordVersions(list, {a, b}, AppliedRelease{7, "ab"}));
    std::string text;
    ASSERT_TRUE(plat::ReadFile(list, text));
    EXPECT_EQ(text, c.after);
    EXPECT_EQ(plat::IniReadInt(list, "a.dll", "FileSize", 0), 10);
    EXPECT_EQ(plat::IniRead(list, "b.ini", "ModDateTime", ""), "2024-06-07 08:09:10");
    auto release = ReadAppliedRelease(list);
    ASSERT_TRUE(release);
    EXPECT_EQ(release->serial, 7u);
  }
  // Names that would not read back as their own section write nothing.
  plat::ScratchDir scratch;
  const std::string list = scratch / "Version.ini";
  for (const char* bad : {"", "a]b", "Release", "a\r\nb"}) {
    EXPECT_FALSE(RecordVersions(list, {{bad, "Excute", {2024, 1, 1, 0, 0, 0}, 1}})) << bad;
  }
  std::string text;
  EXPECT_FALSE(plat::ReadFile(list, text));
}

TEST(CompareVersions, TheReleaseSectionIsNoFileAndNamesCompareWithoutCase) {
  plat::ScratchDir scratch;
  const std::string server = scratch / "server.ini", local = scratch / "Version.ini";
  auto entry = [](const std::string& name, int size) {
    return "[" + name + "]\r\nFileName=" + name +
           "\r\nDirectory=Excute\r\nModDateTime=2024-01-02 03:04:05\r\nFileSize=" +
           std::to_string(size) + "\r\n";
  };
  ASSERT_TRUE(plat::WriteFileAtomic(server,
                                    "[Release]\r\nSerial=3\r\nExpires=2030-01-01 00:00:00\r\n" +
                                        entry("same.dll", 5) + entry("bigger.dll", 6) +
                                        entry("new.dll", 7) + entry("release", 8),
                                    0644));
  ASSERT_TRUE(plat::WriteFileAtomic(local, entry("SAME.DLL", 5) + entry("bigger.dll", 5), 0644));
  for (const char* f : {"same.dll", "bigger.dll"}) {
    ASSERT_TRUE(plat::WriteFileAtomic(scratch / f, "x", 0644));
  }
  const Comparison c = CompareVersions(server, local, scratch.path(), {}, false);
  std::vector<std::string> names;
  for (const auto& d : c.downloads) names.push_back(d.FileName);
  EXPECT_EQ(names, (std::vector<std::string>{"bigger.dll", "new.dll"}));
  ASSERT_EQ(c.refused.size(), 1u);  // a file may not take the release section's name
  EXPECT_EQ(c.refused[0].FileName, "release");
}

}  // namespace
}  // namespace tidewell
