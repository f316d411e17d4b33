// regsvr32 end to end: the program run on the test server, its registry
// effects and its exit codes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/class_registry.h"

namespace {

namespace fs = std::filesystem;

// Runs the tool with an argument vector and the given registry file; returns
// the exit status.
int RunTool(const std::vector<std::string>& args, const std::string& registry) {
  // The child process gets its own environment and output, so setting the registry variable there
  // does not touch the test process.
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("ZAV_CLASS_REGISTRY", registry.c_str(), 1);
    std::vector<char*> argv;
    std::string tool = ZAV_REGSVR32;
    argv.push_back(tool.data());
    // execv wants writable char pointers, while args is const. The copies must live until execv,
    // because argv only points into them.
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The tool's messages are dropped; only its exit status is checked.
    int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 1);
    ::dup2(devnull, 2);
    ::execv(tool.c_str(), argv.data());
    ::_exit(127);
  }
  // A child that could not start the tool exits with 127, which no test expects, so it cannot pass
  // for a result of the tool.
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A tool killed by a signal has no exit status and gives -1, which also matches no expected
  // value.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Regsvr32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep test processes that run at the same time out of each
    // other's folder.
    dir_ = fs::temp_directory_path() /
           ("regsvr32_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    // Only the path is made here; the file does not exist until a run of the tool writes it.
    registry_ = (dir_ / "classes.reg").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  std::string registry_;
};

const char* kClassKey = "CLSID\\{6F2C1A50-3B7D-4E8A-9C11-2D4E5F60718A}";

TEST_F(Regsvr32Test, RegistersAndUnregistersByDllName) {
  // "ComTestModule.dll" in the module's folder stands for libComTestModule.so.
  fs::path so = ZAV_TEST_MODULE;
  std::string dllName = (so.parent_path() / "ComTestModule.dll").string();

  EXPECT_EQ(RunTool({"/s", dllName}, registry_), 0);
  // The tool changed the file in another process, so it has to be loaded afresh after each run.
  auto reg = plat::com::Registry::Load(registry_);
  // The registered path is that of the real .so file with links resolved, not the
  // "ComTestModule.dll" name given on the command line.
  EXPECT_EQ(reg.GetValue(std::string(kClassKey) + "\\InprocServer32"), fs::canonical(so).string());
  EXPECT_EQ(reg.GetValue("ZavTest.Object\\CurVer"), "ZavTest.Object.1");

  // Here /u stands before /s, the module last; the first run had registered the class, so the
  // missing keys below show a real removal.
  EXPECT_EQ(RunTool({"/u", "/s", dllName}, registry_), 0);
  reg = plat::com::Registry::Load(registry_);
  EXPECT_FALSE(reg.KeyExists(kClassKey));
  EXPECT_FALSE(reg.KeyExists("ZavTest.Object.1"));
}

TEST_F(Regsvr32Test, ExitCodes) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string registry;
    int status;
  };
  const std::string good = ZAV_TEST_MODULE;
  // The cases share one registry file and run in this order. "verbose success" really registers
  // the module, but only in the test's own folder.
  const Case cases[] = {
      {"no module", {}, registry_, 1},
      {"unknown option", {"/x", good}, registry_, 1},
      {"two modules", {good, good}, registry_, 1},
      {"help", {"--help"}, registry_, 0},
      {"verbose success", {good}, registry_, 0},
      {"missing file", {"/s", (dir_ / "Missing.dll").string()}, registry_, 3},
      {"no entry point", {"/s", ZAV_NO_EXPORTS_MODULE}, registry_, 4},
      // The registry cannot be written under a file that is no folder.
      {"entry point fails", {"/s", good}, "/dev/null/classes.reg", 5},
  };
  for (const Case& c : cases) EXPECT_EQ(RunTool(c.args, c.registry), c.status) << c.what;
}

}  // namespace
