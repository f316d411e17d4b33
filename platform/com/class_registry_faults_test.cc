// The registry update under failing system calls: whatever fails, the file
// on disk stays as it was, and the caller learns which side failed.
//
// libzavcom keeps its own copy of the fault seam, so this program builds the
// registry's source into itself (see CMakeLists.txt) and arms faults there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/base/fault_env.h"
#include "platform/base/folders.h"
#include "platform/com/class_registry.h"
#include "platform/com/hresult.h"

namespace {

using plat::env::Call;
using plat::env::ScopedFault;
using namespace plat::com;
namespace fs = std::filesystem;

constexpr char kBefore[] = "; class registry\n\n[Old]\n@=\"kept\"\n";

TEST(ClassRegistryFaultsTest, AFailedStepLeavesTheFileAsItWas) {
  const fs::path dir =
      fs::temp_directory_path() / ("class_registry_faults_" + std::to_string(getpid()));
  const std::string file = (dir / "classes.reg").string();
  struct Case {
    const char* what;
    Call kind;
    int nth;
    int err;
    HRESULT expected;
    bool changeRuns;
  } cases[] = {
      {"lock file cannot be opened", Call::kOpen, 1, EACCES, REGDB_E_WRITEREGDB, false},
      {"lock cannot be taken", Call::kLock, 1, ENOLCK, REGDB_E_WRITEREGDB, false},
      // An unreadable registry is never replaced by the empty one a blind
      // parse would give.
      {"registry cannot be opened for reading", Call::kOpen, 2, EIO, REGDB_E_READREGDB, false},
      {"registry cannot be read", Call::kRead, 1, EIO, REGDB_E_READREGDB, false},
      {"new file cannot be written", Call::kWrite, 1, ENOSPC, REGDB_E_WRITEREGDB, true},
      {"new file cannot be flushed", Call::kFsync, 1, EIO, REGDB_E_WRITEREGDB, true},
      {"new file cannot be renamed over", Call::kRename, 1, EROFS, REGDB_E_WRITEREGDB, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_TRUE(plat::WriteFileAtomic(file, kBefore));
    bool ran = false;
    HRESULT hr;
    {
      ScopedFault fault(c.kind, c.nth, c.err);
      hr = UpdateRegistry(
          [&](Registry& reg) {
            ran = true;
            reg.SetValue("New", "", "added");
            return true;
          },
          file);
      EXPECT_EQ(fault.failed(), 1);
    }
    EXPECT_EQ(hr, c.expected);
    EXPECT_EQ(ran, c.changeRuns);
    std::string text;
    ASSERT_TRUE(plat::ReadFile(file, text));
    EXPECT_EQ(text, kBefore);
    // Nothing but the registry and its lock is left in the folder.
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(name == "classes.reg" || name == "classes.reg.lock") << name;
    }
    // The next update, with nothing failing, goes through.
    EXPECT_EQ(
        UpdateRegistry([](Registry& reg) { return reg.SetValue("New", "", "added"), true; }, file),
        S_OK);
    EXPECT_EQ(LoadRegistry(file).GetValue("New", "").value_or(""), "added");
  }
  fs::remove_all(dir);
}

TEST(ClassRegistryFaultsTest, AFolderThatCannotBeMadeIsAWriteFailure) {
  const fs::path dir =
      fs::temp_directory_path() / ("class_registry_faults_mk_" + std::to_string(getpid()));
  fs::remove_all(dir);
  ScopedFault fault(Call::kMkdir, 1, EACCES, -1);
  EXPECT_EQ(UpdateRegistry([](Registry&) { return true; }, (dir / "sub" / "classes.reg").string()),
            REGDB_E_WRITEREGDB);
  EXPECT_FALSE(fs::exists(dir));
}

}  // namespace
