#include "updater/zip_unpack.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/folders.h"
#include "platform/base/scratch_dir.h"
#include "updater/date_time.h"

namespace tidewell {
namespace {

struct ZipEntry {
  std::string name;
  std::string body;
  bool link = false;
  TDateTime time{2024, 3, 9, 14, 25, 0};
};

// Sets the C library's zone for the scope.
class Zone {
 public:
  explicit Zone(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~Zone() {
    if (old_.empty()) {
      unsetenv("TZ");
    } else {
      setenv("TZ", old_.c_str(), 1);
    }
    tzset();
  }

 private:
  std::string old_;
};

// A zip made the way an archiver does: the entry's DOS time holds the
// date-time fields as given (libzip converts through the local zone).
bool MakeZip(const std::string& path, const std::vector<ZipEntry>& entries) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (z == nullptr) return false;
  for (const auto& e : entries) {
    zip_source_t* s = zip_source_buffer(z, e.body.data(), e.body.size(), 0);
    zip_int64_t i = zip_file_add(z, e.name.c_str(), s, ZIP_FL_OVERWRITE);
    if (i < 0) {
      zip_source_free(s);
      zip_discard(z);
      return false;
    }
    std::tm tm{};
    tm.tm_year = e.time.year - 1900;
    tm.tm_mon = e.time.month - 1;
    tm.tm_mday = e.time.day;
    tm.tm_hour = e.time.hour;
    tm.tm_min = e.time.minute;
    tm.tm_sec = e.time.second;
    tm.tm_isdst = -1;
    zip_file_set_mtime(z, static_cast<zip_uint64_t>(i), mktime(&tm), 0);
    if (e.link) {
      zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(i), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
    }
  }
  return zip_close(z) == 0;
}

TDateTime FileTime(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return {};
  return FileTimeToDateTime(st.st_mtim.tv_sec);
}

TEST(UnpackZip, EntryTimesReadBackUnderTheNineHourRuleInAnyZone) {
  plat::ScratchDir scratch;
  const TDateTime when{2024, 3, 9, 14, 25, 42};
  const char* zones[] = {"UTC0", "Asia/Seoul", "America/New_York", "Australia/Lord_Howe"};
  for (const char* packed_in : zones) {
    for (const char* unpacked_in : zones) {
      SCOPED_TRACE(std::string(packed_in) + " -> " + unpacked_in);
      const std::string zip = scratch / "t.zip", out = scratch / "out";
      std::filesystem::remove_all(out);
      std::filesystem::create_directories(out);
      {
        Zone z(packed_in);
        ASSERT_TRUE(MakeZip(zip, {{"a.dll", "abc", false, when}}));
      }
      Zone z(unpacked_in);
      UnpackResult r = UnpackZip(zip, out, 1 << 20);
      ASSERT_TRUE(r.ok) << r.error;
      EXPECT_EQ(FileTime(out + "/a.dll"), when);
    }
  }
}

TEST(UnpackZip, AnEntryThatWouldLeaveTheFolderFailsTheWholeArchive) {
  plat::ScratchDir scratch;
  struct Case {
    const char* name;
    ZipEntry bad;
  } cases[] = {
      {"parent", {"../up.txt", "x"}},
      {"parent inside", {"sub/../../up.txt", "x"}},
      {"absolute", {"/tmp/zav-unpack-absolute.txt", "x"}},
      {"backslash", {"..\\up.txt", "x"}},
      {"drive", {"C:up.txt", "x"}},
      {"link", {"link", "/etc/passwd", true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string zip = scratch / "bad.zip", out = scratch / "work/in";
    std::filesystem::remove_all(scratch / "work");
    std::filesystem::create_directories(out);
    ASSERT_TRUE(MakeZip(zip, {{"good.txt", "good"}, c.bad}));
    UnpackResult r = UnpackZip(zip, out, 1 << 20);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
    // Checked before anything is written: not even the good entry is there.
    EXPECT_TRUE(std::filesystem::is_empty(out));
    EXPECT_FALSE(std::filesystem::exists(scratch / "work/up.txt"));
  }
  EXPECT_FALSE(std::filesystem::exists("/tmp/zav-unpack-absolute.txt"));
}

TEST(UnpackZip, FoldersAndFurtherFilesUnpackAndTheCapHolds) {
  plat::ScratchDir scratch;
  const std::string zip = scratch / "ok.zip", out = scratch / "out";
  std::filesystem::create_directories(out);
  ASSERT_TRUE(plat::WriteFileAtomic(out + "/a.dll", "older"));
  ASSERT_TRUE(MakeZip(zip, {{"a.dll", std::string(1000, 'a')}, {"sub/b.txt", "b"}}));
  UnpackResult r = UnpackZip(zip, out, 1001);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.files, 2);
  std::string body;
  ASSERT_TRUE(plat::ReadFile(out + "/a.dll", body));
  EXPECT_EQ(body, std::string(1000, 'a'));  // replaced
  EXPECT_TRUE(std::filesystem::exists(out + "/sub/b.txt"));

  r = UnpackZip(zip, out, 1000);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("more than 1000 bytes"), std::string::npos) << r.error;

  ASSERT_TRUE(plat::WriteFileAtomic(zip, "PK\x03\x04 not really a zip"));
  EXPECT_FALSE(UnpackZip(zip, out, 1 << 20).ok);
}

}  // namespace
}  // namespace tidewell
