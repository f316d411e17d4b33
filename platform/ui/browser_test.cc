/*
 * Checks template splitting through plain calls, and the start of a browser through a real script
 * found on PATH. The fixture puts the script's folder in front of PATH; a test opens an address,
 * then polls for the file in which the script records its arguments. PATH belongs to the whole
 * process, so it is changed before each fixture test and put back afterwards.
 */
#include "platform/ui/browser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/folders.h"
#include "platform/base/scratch_dir.h"

namespace plat::ui {
namespace {

using namespace std::chrono_literals;
using Args = std::vector<std::string>;

// One table row, filled in member order; nullopt in expected means that the address or the
// template must be refused.
struct ArgumentCase {
  const char* name;
  std::string url, command;
  std::optional<Args> expected;
};

// In the row with "100%% %x %" the words become 100%, %x and %; none of them held %u, so the
// address follows as one more argument.
TEST(BrowserArguments, SplitsTheTemplateThenFillsInThePlaceholders) {
  const std::string page = "http://h:43212/p?RID=32&a=1";
  const ArgumentCase cases[] = {
      {"default", page, kDefaultBrowserCommand, Args{"xdg-open", page}},
      {"size inside one argument", page, "chromium --app=%u --window-size=%w,%h",
       Args{"chromium", "--app=" + page, "--window-size=500,400"}},
      {"quotes group and are dropped", page, "\"/opt/my browser/run\"  -x\t\"a b\"c %u",
       Args{"/opt/my browser/run", "-x", "a bc", page}},
      {"empty quoted argument", page, "b \"\" %u", Args{"b", "", page}},
      {"no %u: address appended", page, "firefox --new-window",
       Args{"firefox", "--new-window", page}},
      {"percent escapes", page, "b 100%% %x %", Args{"b", "100%", "%x", "%", page}},
      {"program name kept as written", page, "%u-browser %u", Args{"%u-browser", page}},
      {"blanks in the address stay in one argument", "https://h/a b\"c';$(x)`y`&z|w", "b --url=%u",
       Args{"b", "--url=https://h/a b\"c';$(x)`y`&z|w"}},
      {"scheme in capitals", "HTTPS://h/", "b %u", Args{"b", "HTTPS://h/"}},
      {"empty template", page, "", std::nullopt},
      {"blank template", page, " \t ", std::nullopt},
      {"unclosed quote", page, "b \"%u", std::nullopt},
      {"empty program", page, "\"\" %u", std::nullopt},
      {"not http", "file:///etc/passwd", "b %u", std::nullopt},
      {"option instead of address", "--help", "b %u", std::nullopt},
      {"scheme only", "http://", "b %u", std::nullopt},
      {"scheme without slashes", "http:h/x", "b %u", std::nullopt},
      {"line feed", "http://h/a\nb", "b %u", std::nullopt},
      {"tab", "http://h/a\tb", "b %u", std::nullopt},
      {"delete", "http://h/a\x7f", "b %u", std::nullopt},
  };
  for (const ArgumentCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Width and height differ so that a mix-up of %w and %h would show.
    EXPECT_EQ(c.expected, BrowserArguments(c.url, 500, 400, c.command));
  }
}

// A fake browser in the test's own folder that writes its arguments, one per
// line, to a file that appears whole once they are all written.
class FakeBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    bin_ = scratch_ / "bin";
    std::filesystem::create_directories(bin_);
    record_ = scratch_ / "argv.txt";
    program_ = bin_ + "/fake-browser";
    // Both names lie in one folder, so mv is a rename and a polling reader finds either no file or
    // the full list. The paths stand in single quotes in the script, so the scratch path must not
    // contain one.
    WriteScript(program_, "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record_ +
                              ".tmp' && mv '" + record_ + ".tmp' '" + record_ + "'\n");
    const char* path = std::getenv("PATH");
    // Copied at once, because the setenv below may invalidate the string getenv returned.
    if (path != nullptr) oldPath_ = path;
    // The old folders stay behind bin_ because the script itself needs PATH to find mv.
    setenv("PATH", (bin_ + ":" + oldPath_.value_or("/usr/bin:/bin")).c_str(), 1);
  }
  void TearDown() override {
    if (oldPath_) {
      setenv("PATH", oldPath_->c_str(), 1);
    } else {
      unsetenv("PATH");
    }
  }

  static void WriteScript(const std::string& path, const std::string& body, int mode = 0755) {
    ASSERT_TRUE(plat::WriteFileAtomic(path, "#!/bin/sh\n" + body, mode));
    // chmod is not subject to the umask, so the file ends up with exactly the mode the test asks
    // for.
    ASSERT_EQ(0, chmod(path.c_str(), static_cast<mode_t>(mode)));
  }

  // The recorded arguments, waiting for the file; nullopt if it never came.
  std::optional<Args> Recorded() {
    // OpenBrowserWindow returns once the program is executed, before the script has written
    // anything, hence up to 500 tries 10 ms apart, about five seconds.
    for (int i = 0; i < 500; ++i) {
      std::ifstream in(record_);
      if (in) {
        Args lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
      }
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }

  static bool NoChildLeft() {
    errno = 0;
    // waitpid gives 0 while a child still runs and a pid for one that has ended; only -1 with
    // ECHILD means that this process has no child at all.
    return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
  }

  plat::ScratchDir scratch_;
  std::string bin_, record_, program_;
  // nullopt when PATH was unset, which TearDown must tell apart from a PATH that was set but
  // empty.
  std::optional<std::string> oldPath_;
};

TEST_F(FakeBrowser, StartsTheProgramFromPathWithTheExactArguments) {
  const std::string url = "http://h:43212/pcphoneweb/index.jsp?RID=32&entry_id=1 2;x=\"q\"&'s'";
  ASSERT_EQ(0, OpenBrowserWindow(url, 500, 500,
                                 "fake-browser --app=%u \"--title=a  b\" --window-size=%w,%h"));
  // Checked right after the start and again once the script has recorded its arguments, so a child
  // left behind at either point is noticed.
  EXPECT_TRUE(NoChildLeft());
  EXPECT_EQ(Recorded(), (Args{"--app=" + url, "--title=a  b", "--window-size=500,500"}));
  EXPECT_TRUE(NoChildLeft());
}

TEST_F(FakeBrowser, FailsWhenTheProgramCannotBeStarted) {
  WriteScript(bin_ + "/not-executable", "exit 0\n", 0644);
  ASSERT_TRUE(plat::WriteFileAtomic(bin_ + "/no-format", "neither a script nor a program\n", 0755));
  std::filesystem::create_directories(bin_ + "/a-folder");
  // The names fail at different points: the PATH search passes over the missing name, the file
  // without execute permission and the folder; no-format is found but execv rejects it, and the
  // name with a slash skips the search and fails in execv.
  for (const std::string program :
       {"no-such-browser-zav", "not-executable", "no-format", "a-folder", "/nonexistent/b"}) {
    SCOPED_TRACE(program);
    EXPECT_EQ(-1, OpenBrowserWindow("http://h/", 500, 500, program + " %u"));
    EXPECT_TRUE(NoChildLeft());
  }
}

TEST_F(FakeBrowser, RefusedAddressStartsNothing) {
  EXPECT_EQ(-1, OpenBrowserWindow("javascript:alert(1)", 500, 500, "fake-browser %u"));
  EXPECT_EQ(-1, OpenBrowserWindow("http://h/\r\nx", 500, 500, "fake-browser %u"));
  // The accepted call gives Recorded a file to wait for; proving that no file ever appears would
  // take an arbitrary delay.
  EXPECT_EQ(0, OpenBrowserWindow("http://h/ok", 500, 500, "fake-browser %u"));
  // Only the accepted address reached the program.
  EXPECT_EQ(Recorded(), Args{"http://h/ok"});
}

}  // namespace
}  // namespace plat::ui
