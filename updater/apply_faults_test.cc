// Putting a file in place and recording it, under failing system calls:
// whichever step fails (the Config folder, removing a stale backup, making
// the backup, moving the new file in, writing Version.ini), the target and
// the list are as they were, and nothing half-written is left beside them.
// A move across file systems falls back to a copy.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "platform/base/fault_env.h"
#include "platform/base/folders.h"
#include "platform/base/scratch_dir.h"
#include "sim/files/file_peer.h"
#include "sim/web/loopback.h"
#include "updater/file_info.h"
#include "updater/texts.h"
#include "updater/version_list.h"

namespace tidewell {
namespace {

namespace fs = std::filesystem;
using plat::env::Call;
using plat::env::ScopedFault;

constexpr char kOld[] = "old contents";
constexpr char kNew[] = "new contents, longer";

// Names of a folder, leaving out the work folder.
std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.path().filename() != "Update") out.insert(e.path().filename().string());
  return out;
}

std::string Read(const std::string& path) {
  std::string s;
  return plat::ReadFile(path, s) ? s : "<missing>";
}

class ApplyFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    release_ = scratch_ / "release";
    exe_ = scratch_ / "exe";
    fs::create_directories(release_ + "/Config");
    fs::create_directories(exe_);
    ASSERT_TRUE(plat::WriteFileAtomic(release_ + "/app.dat", kNew, 0644));
    ASSERT_TRUE(plat::WriteFileAtomic(release_ + "/Config/app.dat", kNew, 0644));
    peer_ = std::make_unique<sim::FilePeer>(release_, sim::PerProcessLoopback(6));
    ASSERT_TRUE(peer_->Start());
    // The plain copy only: its check is size and digest, not the minute.
    peer_->SetFault("/NewDown/Ziped/app.dat.zip", sim::FileFault::kNotFound);
    peer_->SetFault("/NewDown/Ziped/Config/app.dat.zip", sim::FileFault::kNotFound);
    UpdateSettings settings;
    settings.server = peer_->BaseUrl();
    link_ = std::make_unique<TUpdateLink>(settings, LinkHooks{{}, {}, [](auto) {}});
  }

  // Runs one file's update; the fault is armed anew as each attempt starts
  // to apply the file, and counts only this thread's calls. With noLink the
  // backup cannot be made as a second name of the target (as across folders
  // that cannot share a file), so it is copied.
  bool Update(const std::string& dir, std::optional<Call> kind = {}, int nth = 1, int err = 0,
              int times = 1, bool noLink = false) {
    TFileInfo item;
    item.SetExcDir(exe_);
    item.SetHttp(link_.get());
    item.FileDir = dir;
    item.FileName = "app.dat";
    item.FileSize = static_cast<std::int32_t>(sizeof kNew - 1);
    std::optional<ScopedFault> fault, linkFault;
    const std::string applying = "app.dat" + text::Ansi(text::kApplying);
    item.SetOnLog([&](const std::string&, const std::string& msg, const TDateTime&) {
      if (kind && msg == applying) {
        fault.emplace(*kind, nth, err, times);
        fault->OnlyThisThread();
        if (noLink) {
          linkFault.emplace(Call::kLink, 1, EXDEV, -1);
          linkFault->OnlyThisThread();
        }
      }
    });
    item.SetOnError([&](const std::string&, const std::string&, const TDateTime&) {
      if (fault) fired_ += fault->failed();
      fault.reset();
      linkFault.reset();
    });
    fired_ = 0;
    const bool ok = item.Excute();
    if (fault) fired_ += fault->failed();
    return ok;
  }

  plat::ScratchDir scratch_;
  std::string release_, exe_;
  std::unique_ptr<sim::FilePeer> peer_;
  std::unique_ptr<TUpdateLink> link_;
  int fired_ = 0;  // faults that struck during the last Update
};

TEST_F(ApplyFaultsTest, AFailedStepLeavesTheTargetAsItWas) {
  struct Case {
    const char* what;
    Call kind;
    int nth, err, times;
    bool noLink;
  } cases[] = {
      {"a stale backup cannot be removed", Call::kUnlink, 1, EBUSY, 1, false},
      {"the target cannot be opened for its backup copy", Call::kOpen, 1, EACCES, 1, true},
      {"the target cannot be read for its backup copy", Call::kRead, 1, EIO, 1, true},
      {"the backup copy cannot be written", Call::kWrite, 1, ENOSPC, 1, true},
      {"the backup copy cannot be renamed into place", Call::kRename, 1, EIO, 1, true},
      {"the new file cannot be opened", Call::kOpen, 1, EMFILE, 1, false},
      {"the new file cannot be flushed", Call::kFsync, 1, EIO, 1, false},
      {"the new file cannot be moved in", Call::kRename, 1, EROFS, 1, false},
      {"across file systems, and the copy cannot be renamed in", Call::kRename, 1, EXDEV, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(exe_ + "/Update");
    ASSERT_TRUE(plat::WriteFileAtomic(exe_ + "/app.dat", kOld, 0750));
    const auto before = Names(exe_);
    EXPECT_FALSE(Update("Excute", c.kind, c.nth, c.err, c.times, c.noLink));
    EXPECT_EQ(fired_, 3 * c.times);  // in each of the three attempts
    EXPECT_EQ(Read(exe_ + "/app.dat"), kOld);
    struct stat st {};
    ASSERT_EQ(stat((exe_ + "/app.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    EXPECT_EQ(Names(exe_), before);  // nothing staged is left beside the target
  }
}

TEST_F(ApplyFaultsTest, AMoveAcrossFileSystemsCopiesTheNewFileIn) {
  ASSERT_TRUE(plat::WriteFileAtomic(exe_ + "/app.dat", kOld, 0750));
  EXPECT_TRUE(Update("Excute", Call::kRename, 2, EXDEV));
  EXPECT_EQ(Read(exe_ + "/app.dat"), kNew);
  struct stat st {};
  ASSERT_EQ(stat((exe_ + "/app.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  EXPECT_EQ(Names(exe_), (std::set<std::string>{"app.dat"}));
  // Neither the downloaded file nor the backup stays in the work folder.
  EXPECT_EQ(Names(exe_ + "/Update"), std::set<std::string>{});
}

TEST_F(ApplyFaultsTest, AConfigFolderThatCannotBeMadeFailsWithoutATrace) {
  EXPECT_FALSE(Update("Config", Call::kMkdir, 1, EACCES, -1));
  EXPECT_FALSE(fs::exists(exe_ + "/Config"));
  EXPECT_TRUE(Update("Config"));  // and with the folder allowed, it is made and filled
  EXPECT_EQ(Read(exe_ + "/Config/app.dat"), kNew);
}

// One entry written into the local list, as a run writes each applied file.
bool RecordVersion(const std::string& list, const std::string& name, const std::string& dir,
                   TDateTime when, std::int32_t size) {
  return RecordVersions(list, {VersionRecord{name, dir, when, size}});
}

class RecordVersionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    list_ = scratch_ / "Version.ini";
    ASSERT_TRUE(plat::WriteFileAtomic(list_, kBefore, 0644));
  }
  static constexpr char kBefore[] =
      "[keep.dll]\r\nFileName=keep.dll\r\nDirectory=Excute\r\n"
      "ModDateTime=2026-01-02 03:04:05\r\nFileSize=7\r\n";
  plat::ScratchDir scratch_;
  std::string list_;
  TDateTime when_{2026, 12, 1, 9, 30, 0};
};

TEST_F(RecordVersionTest, NamesThatWouldChangeTheListsShapeAreRefused) {
  struct Case {
    const char *name, *dir;
  } cases[] = {
      {"", "Excute"},
      {"a]b.dll", "Excute"},
      {"a\rb.dll", "Excute"},
      {"a\nb.dll", "Excute"},
      {"a.dll", "Ex\rcute"},
      {"a.dll", "Ex\ncute"},
      {"a.dll\r\n[x", "Excute"},
      {"a.dll", "Excute\r\nFileSize=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.name) + "|" + c.dir));
    EXPECT_FALSE(RecordVersion(list_, c.name, c.dir, when_, 5));
    EXPECT_EQ(Read(list_), kBefore);
  }
  EXPECT_TRUE(RecordVersion(list_, "a.dll", "Excute", when_, 5));
  EXPECT_NE(Read(list_).find("[a.dll]"), std::string::npos);
}

TEST_F(RecordVersionTest, AListThatCannotBeReadOrWrittenIsLeftAsItWas) {
  struct Case {
    const char* what;
    Call kind;
    int err;
  } cases[] = {
      {"cannot be opened", Call::kOpen, EACCES},  // exists, so never taken as empty
      {"cannot be read", Call::kRead, EIO},       // likewise
      {"new list cannot be written", Call::kWrite, ENOSPC},
      {"new list cannot be renamed in", Call::kRename, EIO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      ScopedFault fault(c.kind, 1, c.err);
      EXPECT_FALSE(RecordVersion(list_, "a.dll", "Excute", when_, 5));
      EXPECT_EQ(fault.failed(), 1);
    }
    EXPECT_EQ(Read(list_), kBefore);
    EXPECT_EQ(Names(scratch_.path()), std::set<std::string>{"Version.ini"});
  }
}

}  // namespace
}  // namespace tidewell
