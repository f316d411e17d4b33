#include "protocol/seen_time.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/base/folders.h"

namespace vonaril {
namespace {

class SeenTime : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/seen_time_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    setenv("ZAV_TEMP_DIR", dir_.c_str(), 1);
    setenv("ZAV_EXE_DIR", dir_.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Read(const std::string& name) {
    std::string data;
    EXPECT_TRUE(plat::ReadFile(dir_ + "/" + name, data)) << name;
    return data;
  }
  void Put(const std::string& name, const std::string& data) {
    ASSERT_TRUE(plat::WriteFileAtomic(dir_ + "/" + name, data));
  }

  std::string dir_;
};

TEST_F(SeenTime, RoundTrips) {
  struct Case {
    const char* kind;
    int position;
    const char* time;
    const char* loaded;
  } cases[] = {
      {kSeenKindCall, 2, "20140428021325123", "20140428021325123999"},
      {kSeenKindSms, 2, "20140428021325", "20140428021325000999"},
      {kSeenKindCall, 0, "20991231235959999999", "20991231235959999999"},
      {kSeenKindSms, 17, "2014", "20140000000000000999"},
      {kSeenKindCall, -1, "20140101000000000", "20140101000000000999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    ASSERT_EQ(SaveSeenTime(c.kind, 91234567, c.position, c.time, "\xC8\xAB\xB1\xE6\xB5\xBF"), 0);
    std::string out = "unchanged";
    ASSERT_EQ(LoadSeenTime(c.kind, c.position, out), 0);
    EXPECT_EQ(out, c.loaded);
  }
  // One file per kind and position; the SMS marker did not replace the call marker.
  std::string call;
  ASSERT_EQ(LoadSeenTime(kSeenKindCall, 2, call), 0);
  EXPECT_EQ(call, "20140428021325123999");
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/AnnCall_2.dat"));
  EXPECT_GE(Read("AnnCall_2.dat").size(), 40u);
}

TEST_F(SeenTime, SavingAgainReplacesTheFile) {
  ASSERT_EQ(SaveSeenTime(kSeenKindSms, 1, 3, "20140428021325123", "a"), 0);
  ASSERT_EQ(SaveSeenTime(kSeenKindSms, 2, 3, "20150101000000000", "longer extra text"), 0);
  std::string out;
  ASSERT_EQ(LoadSeenTime(kSeenKindSms, 3, out), 0);
  EXPECT_EQ(out, "20150101000000000999");
}

TEST_F(SeenTime, DamagedOrForeignFilesAreRefused) {
  ASSERT_EQ(SaveSeenTime(kSeenKindCall, 5, 2, "20140428021325123", "x"), 0);
  const std::string good = Read("AnnCall_2.dat");
  std::string out = "unchanged";

  Put("AnnCall_3.dat", good);
  EXPECT_EQ(LoadSeenTime(kSeenKindCall, 3, out), kSeenCheckMismatch);

  EXPECT_EQ(LoadSeenTime(kSeenKindCall, 4, out), kSeenNoFile);
  EXPECT_EQ(LoadSeenTime(kSeenKindSms, 2, out), kSeenNoFile);

  Put("AnnCall_5.dat", good.substr(0, 39));
  EXPECT_EQ(LoadSeenTime(kSeenKindCall, 5, out), kSeenTooShort);
  Put("AnnCall_5.dat", good.substr(0, 40));  // the check number cut off
  EXPECT_EQ(LoadSeenTime(kSeenKindCall, 5, out), kSeenCheckMismatch);
  Put("AnnCall_5.dat", good + "7");
  EXPECT_EQ(LoadSeenTime(kSeenKindCall, 5, out), kSeenCheckMismatch);

  EXPECT_EQ(out, "unchanged");
}

// Find where the minute's last digit lives by saving two times that differ only
// there, then put that one character of the other time into the first file.
TEST_F(SeenTime, ATamperedTimeDigitIsRefused) {
  ASSERT_EQ(SaveSeenTime(kSeenKindCall, 5, 2, "20140428021325123", "x"), 0);
  std::string line = Read("AnnCall_2.dat");
  ASSERT_EQ(SaveSeenTime(kSeenKindCall, 5, 2, "20140428021425123", "x"), 0);
  const std::string other = Read("AnnCall_2.dat");
  std::size_t at = 0;
  while (at < 40 && line[at] == other[at]) ++at;
  ASSERT_LT(at, 40u);
  line[at] = other[at];
  Put("AnnCall_2.dat", line);
  std::string out;
  EXPECT_EQ(LoadSeenTime(kSeenKindCall, 2, out), kSeenCheckMismatch);
}

TEST_F(SeenTime, KindMustBeAPlainName) {
  std::string out;
  EXPECT_EQ(SaveSeenTime("../AnnCall", 0, 2, "20140428021325123", ""), kSeenNoFolder);
  EXPECT_EQ(LoadSeenTime("", 2, out), kSeenNoFolder);
  EXPECT_EQ(SeenTimePath(kSeenKindSms, 4), dir_ + "/AnnSMS_4.dat");
}

// Staged markers that a killed process left behind go at the first marker
// access in the folder; only old ones of our own naming, and only files.
TEST_F(SeenTime, StaleStagedMarkersAreRemovedAtTheFirstAccess) {
  const struct {
    const char* name;
    bool old;
    bool removed;
  } cases[] = {
      {"AnnCall_2.dat.tmp-4242-0-1a2b3c", true, true},   {"AnnSMS_-1.dat.tmp-7-12-ff", true, true},
      {"AnnCall_2.dat.tmp-4242-1-1a2b3d", false, false},  // a live writer may own it
      {"Tidewell.ini.tmp-4242-0-1a", true, false},        // not a marker
      {"AnnCall_2.dat.tmp-x-0-1a", true, false},          // not our naming
      {"AnnCall_2.datx.tmp-1-0-1a", true, false},        {"AnnCall_2.dat", true, false},
  };
  const auto longAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(2);
  for (const auto& c : cases) {
    Put(c.name, "x");
    if (c.old) std::filesystem::last_write_time(dir_ + "/" + c.name, longAgo);
  }
  // A link of our naming stays, and so does what it points at.
  Put("target", "kept");
  std::filesystem::create_symlink(dir_ + "/target", dir_ + "/AnnCall_3.dat.tmp-1-0-1a");

  std::string out;
  EXPECT_EQ(LoadSeenTime(kSeenKindCall, 5, out), kSeenNoFile);
  for (const auto& c : cases)
    EXPECT_EQ(std::filesystem::exists(dir_ + "/" + c.name), !c.removed) << c.name;
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ + "/AnnCall_3.dat.tmp-1-0-1a"));
  EXPECT_EQ(Read("target"), "kept");
}

}  // namespace
}  // namespace vonaril
