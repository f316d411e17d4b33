// Pelmark as a user runs it: the program copied into an installation folder
// with the registration tool and both modules, started from another folder on
// the offscreen platform, registering into a private class registry and
// closing its window by itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/folders.h"
#include "platform/base/scratch_dir.h"
#include "platform/com/class_registry.h"

namespace {

namespace fs = std::filesystem;

constexpr int kDeadlineMs = 60000;

struct ProgramRun {
  int status = -1;  // exit status; -1 killed at the deadline or by a signal
  std::string out;
};

// Runs argv in cwd with the class registry at `registry`, output to a file,
// and waits for it up to the deadline (then kills it).
ProgramRun RunProgram(const std::vector<std::string>& argv, const std::string& cwd,
                      const std::string& registry, const std::string& outFile) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("ZAV_CLASS_REGISTRY", registry.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::unsetenv("ZAV_EXE_DIR");  // the program's folder is where it is
    int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::dup2(out, 1);
    ::dup2(out, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ProgramRun r;
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  pollfd p{pidfd, POLLIN, 0};
  if (pidfd < 0 || ::poll(&p, 1, kDeadlineMs) != 1) ::kill(pid, SIGKILL);
  if (pidfd >= 0) ::close(pidfd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
  plat::ReadFile(outFile, r.out);
  return r;
}

class PelmarkE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = dir_ / "app";
    fs::create_directories(app_);
    fs::create_directories(dir_ / "elsewhere");
    for (auto [from, to] :
         {std::pair{PELMARK_PROGRAM, "Pelmark"}, std::pair{PELMARK_REGSVR32, "regsvr32"},
          std::pair{PELMARK_VONARIL, "libVonaril.so"}, std::pair{PELMARK_LUMETRA, "libLumetra.so"}})
      fs::copy_file(from, app_ + "/" + to);
  }

  plat::ScratchDir dir_;
  std::string app_;
};

TEST_F(PelmarkE2eTest, RegistersBothModulesFromItsOwnFolderAndClosesItself) {
  // A library of the same name in the folder Pelmark is started from is never
  // the one registered.
  fs::copy_file(PELMARK_LUMETRA, dir_ / "elsewhere/libLumetra.so");
  const std::string registry = dir_ / "classes.reg";
  ProgramRun r = RunProgram({app_ + "/Pelmark"}, dir_ / "elsewhere", registry, dir_ / "out.txt");
  ASSERT_EQ(r.status, 0) << r.out;

  const auto reg = plat::com::Registry::Load(registry);
  for (const char* progId : {"Vonaril.Vonaril", "Lumetra.Subscription"}) {
    SCOPED_TRACE(progId);
    const auto clsid = reg.GetValue(std::string(progId) + "\\CLSID");
    ASSERT_TRUE(clsid);
    const auto server = reg.GetValue("CLSID\\" + *clsid + "\\InprocServer32");
    ASSERT_TRUE(server);
    EXPECT_EQ(fs::path(*server).parent_path(), fs::canonical(app_));
  }
}

TEST_F(PelmarkE2eTest, AnswersHelpWithoutOpeningAWindow) {
  ProgramRun r = RunProgram({app_ + "/Pelmark", "--help"}, dir_.path(), dir_ / "classes.reg",
                            dir_ / "out.txt");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Usage: Pelmark"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("SystemRegsvr32"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(dir_ / "classes.reg"));
}

}  // namespace
