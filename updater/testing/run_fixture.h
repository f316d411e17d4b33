// Test fixture: an installation folder, a release folder served by the file
// server stand-in on this process's loopback address, a signing key, and a
// view that records what the window would show and answers its questions.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/base/folders.h"
#include "platform/base/ini.h"
#include "platform/base/scratch_dir.h"
#include "sim/files/file_peer.h"
#include "sim/web/loopback.h"
#include "updater/release_list.h"
#include "updater/signing.h"
#include "updater/update_run.h"

namespace tidewell::testing {

// Log lines and errors share one list, so a test can check their order among each other.
struct Shown {
  enum Kind { kLog, kError } kind;
  std::string text;  // UTF-8
};

// Texts arrive in the ANSI code page and are stored as UTF-8, so tests can compare them with plain
// literals. Both questions are answered yes unless the test changes the answers, and the counters
// tell how often each was asked.
class RecordingView : public UpdateView {
 public:
  void ShowLog(const std::string& t) override {
    shown.push_back({Shown::kLog, plat::AnsiToUtf8(t)});
  }
  void ShowError(const std::string& t) override {
    shown.push_back({Shown::kError, plat::AnsiToUtf8(t)});
  }
  void WorkBegin(std::uint64_t expected) override { last_expected = expected; }
  void Work(std::uint64_t received) override { last_received = received; }
  // Records the pause without sleeping, so a test can check the waits and loses no time on them.
  void Wait(std::chrono::milliseconds w) override { waits.push_back(w); }
  bool AskRestartHost() override {
    ++restart_questions;
    return restart_answer;
  }
  bool AskRunOldVersion() override {
    ++old_version_questions;
    return old_version_answer;
  }

  std::vector<std::string> Texts(Shown::Kind k) const {
    std::vector<std::string> out;
    for (const auto& s : shown) {
      if (s.kind == k) out.push_back(s.text);
    }
    return out;
  }

  std::vector<Shown> shown;
  std::vector<std::chrono::milliseconds> waits;
  std::uint64_t last_expected = 0, last_received = 0;
  bool restart_answer = true, old_version_answer = true;
  int restart_questions = 0, old_version_questions = 0;
};

// SetUp starts the file server on an empty release folder and installs a small script as the host
// program. A test then adds release files, signs them and calls Run; it may change settings,
// never_fetch or the view's answers before that. AddRelease must come before Sign, because the
// list describes the folder as it is at that moment.
class RunFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    release = scratch / "release";
    exe = scratch / "exe";
    std::filesystem::create_directories(release + "/Config");
    std::filesystem::create_directories(exe);
    // The process id keeps this host's name apart from those of other test processes running at
    // the same time.
    host = "voskmain-" + std::to_string(getpid());
    peer = std::make_unique<sim::FilePeer>(release, sim::PerProcessLoopback(3));
    ASSERT_TRUE(peer->Start());
    auto pair = GenerateKeyPair();
    ASSERT_TRUE(pair);
    keys = *pair;
    // The host program records how it was started.
    WriteInstalled(
        host, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/host-started.txt\"\n", 0755);
    settings.server = peer->BaseUrl();
    settings.public_key = keys.public_b64;
    settings.host_program = host;
    // One second instead of the default 30, so that a test with a stalled transfer ends soon.
    settings.stall_timeout_ms = 1000;
  }

  // Only Config exists below the release folder; a test that puts a file in another folder must
  // create it first.
  void AddRelease(const std::string& rel, const std::string& body, std::int64_t mtime) {
    const std::string path = release + "/" + rel;
    ASSERT_TRUE(plat::WriteFileAtomic(path, body, 0644));
    // The access time is left alone and the modification time set to a whole second. This follows
    // the write, which would otherwise stamp the present time on the file.
    timespec t[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(mtime), 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), t, 0));
  }
  // Uses the default options, so signing the same folder again raises the serial by one: first 1,
  // then 2.
  void Sign() {
    std::string error;
    ASSERT_TRUE(WriteSignedRelease(release, keys.private_pem, error)) << error;
  }
  // A list written by hand, signed.
  void SignText(const std::string& list) {
    // The text is signed as given and not built from the folder, so a test can serve a malformed
    // or outdated list under a good signature. It has to bring its own release section.
    ASSERT_TRUE(plat::WriteFileAtomic(release + "/VersionInfo.Ini", list, 0644));
    ASSERT_TRUE(plat::WriteFileAtomic(release + "/VersionInfo.Ini.sig",
                                      SignList(keys.private_pem, list) + "\n", 0644));
  }
  void WriteInstalled(const std::string& rel, const std::string& body, int mode = 0644) {
    ASSERT_TRUE(plat::WriteFileAtomic(exe + "/" + rel, body, mode));
  }
  // The result of the read is not passed on; use Exists to tell a missing file from an empty one.
  std::string Installed(const std::string& rel) const {
    std::string s;
    plat::ReadFile(exe + "/" + rel, s);
    return s;
  }
  // lstat does not follow links, so a link counts as existing even when its target is gone.
  bool Exists(const std::string& path) const {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
  }

  // Prepare and, when the window would show, RunUpdates.
  bool Run() {
    // Each call builds a new run over the same folders, so a test can update twice. The view is
    // not cleared in between and goes on collecting.
    run = std::make_unique<TUpdateRun>(exe, settings, never_fetch, view);
    const bool shown = run->Prepare();
    if (shown) run->RunUpdates();
    EXPECT_TRUE(run->Finished());
    return shown;
  }

  // Looks for the script's marker file every 5 ms for up to 10 s, and gives up early when the run
  // reports a nonzero start result. Call it after Run.
  bool HostStarted() const {
    // The host is a detached process: give it time to write its marker.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Exists(exe + "/host-started.txt")) return true;
      if (run && run->HostStartResult() != 0) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // Splits the log at CR LF and drops the first 20 bytes of each line, which hold the time: a line
  // from 0 to 50 yields bytes 20 to 49. Lines are expected to have at least those 20 bytes.
  std::vector<std::string> LogLines() const {
    std::vector<std::string> out;
    std::string s;
    plat::ReadFile(exe + "/Update/ErrorLog.log", s);
    size_t at = 0;
    while (at < s.size()) {
      size_t end = s.find("\r\n", at);
      // A last line without a line end is still taken; at then passes the size and the loop ends.
      if (end == std::string::npos) end = s.size();
      out.push_back(plat::AnsiToUtf8(s.substr(at + 20, end - at - 20)));  // without the time
      at = end + 2;
    }
    return out;
  }

  // Members are destroyed in reverse order, so the run goes first, while the view, the server and
  // the scratch folder it was built on still exist.
  plat::ScratchDir scratch;
  std::string release, exe, host;
  std::unique_ptr<sim::FilePeer> peer;
  KeyPair keys;
  UpdateSettings settings;
  std::vector<std::string> never_fetch{"Tidewell.exe", "Tidewell"};
  RecordingView view;
  std::unique_ptr<TUpdateRun> run;
};

}  // namespace tidewell::testing
