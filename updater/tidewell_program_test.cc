// Tidewell as an installation runs it: the program started with a
// Tidewell.ini in its folder, against the file server stand-in, answering
// its questions by option. What the settings say shows in what the run does:
// whether it verifies the list, which host it starts and how, what it
// unpacks and how long it waits for a silent server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/base/folders.h"
#include "platform/base/scratch_dir.h"
#include "sim/files/file_peer.h"
#include "sim/web/loopback.h"
#include "sim/web/test_certificate.h"
#include "updater/release_list.h"
#include "updater/signing.h"
#include "updater/texts.h"

namespace tidewell {
namespace {

namespace fs = std::filesystem;
using sim::FileFault;

// Hang guard only: every run here ends in a few seconds.
constexpr int kDeadlineMs = 90000;

class TidewellProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    release_ = scratch_ / "release";
    exe_ = scratch_ / "exe";  // ZAV_EXE_DIR, set by the scratch folder
    fs::create_directories(release_ + "/Config");
    fs::create_directories(exe_);
    host_ = "voskmain-" + std::to_string(getpid());
    peer_ = std::make_unique<sim::FilePeer>(release_, sim::PerProcessLoopback(5));
    ASSERT_TRUE(peer_->Start());
    auto pair = GenerateKeyPair();
    ASSERT_TRUE(pair);
    keys_ = *pair;
    ASSERT_TRUE(plat::WriteFileAtomic(
        exe_ + "/" + host_,
        "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/host-started.txt\"\n", 0755));
  }

  void AddRelease(const std::string& name, const std::string& body) {
    ASSERT_TRUE(plat::WriteFileAtomic(release_ + "/" + name, body, 0644));
  }
  void Sign() {
    std::string error;
    ASSERT_TRUE(WriteSignedRelease(release_, keys_.private_pem, error)) << error;
  }
  // Tidewell.ini: the server (given with a trailing '/', which is dropped),
  // the host, and the lines given.
  void WriteSettings(const std::string& lines, std::string server = {}) {
    if (server.empty()) server = peer_->BaseUrl();
    const std::string text =
        "[Update]\r\nServer=" + server + "/\r\nHostProgram=" + host_ + "\r\n" + lines;
    ASSERT_TRUE(plat::WriteFileAtomic(exe_ + "/Tidewell.ini", text, 0600));
  }
  void Reset() {
    fs::remove_all(exe_ + "/Update");
    for (const char* f : {"app.dat", "Version.ini", "host-started.txt"}) fs::remove(exe_ + "/" + f);
    peer_->ClearFaults();
    peer_->ClearRequests();
  }

  // Runs the program to its end: its exit status (-1: killed or signalled).
  int RunProgram() {
    const std::string out = scratch_ / "out.txt";
    pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd < 0 || ::chdir(scratch_.path().c_str()) != 0) ::_exit(126);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      ::execl(TIDEWELL_PROGRAM, "Tidewell", "--assume-yes", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    pollfd p{pidfd, POLLIN, 0};
    if (pidfd < 0 || ::poll(&p, 1, kDeadlineMs) != 1) ::kill(pid, SIGKILL);
    if (pidfd >= 0) ::close(pidfd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    plat::ReadFile(out, output_);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The host is started detached: wait for its marker (bounded).
  // The started host writes its arguments and a line break; the file may be
  // seen before the line is whole. Waits for the whole line (hang guard 60 s).
  std::string HostArguments() {
    std::string s;
    for (int i = 0; i < 12000; ++i) {
      if (plat::ReadFile(exe_ + "/host-started.txt", s) && !s.empty() && s.back() == '\n') break;
      ::usleep(5000);
    }
    return s;
  }
  bool Installed() const { return fs::exists(exe_ + "/app.dat"); }
  std::string Log() const {
    std::string s;
    plat::ReadFile(exe_ + "/Update/ErrorLog.log", s);
    return plat::AnsiToUtf8(s);
  }
  static bool Has(const std::string& hay, std::string_view needle) {
    return hay.find(needle) != std::string::npos;
  }

  plat::ScratchDir scratch_;
  std::string release_, exe_, host_, output_;
  std::unique_ptr<sim::FilePeer> peer_;
  KeyPair keys_;
};

TEST_F(TidewellProgramTest, AKeySetMeansTheListIsVerifiedWhateverAllowUnsignedSays) {
  AddRelease("app.dat", std::string(3000, 'a'));
  Sign();
  auto other = GenerateKeyPair();
  ASSERT_TRUE(other);
  const std::string key = "PublicKey=" + keys_.public_b64 + "\r\n";
  struct Case {
    const char* name;
    std::string settings;
    bool signature_served;
    bool updates;
    const char* log;  // a line the error log holds
  } cases[] = {
      {"key, signed list", key, true, true, "업데이트_완료"},
      {"key and AllowUnsigned=1, signed list", key + "AllowUnsigned=1\r\n", true, true,
       "업데이트_완료"},
      {"key and AllowUnsigned=1, no signature", key + "AllowUnsigned=1\r\n", false, false,
       "signature_missing"},
      {"another key and AllowUnsigned=1",
       "PublicKey=" + other->public_b64 + "\r\nAllowUnsigned=1\r\n", true, false,
       "signature_does_not_match"},
      {"a key that is no key, AllowUnsigned=1", "PublicKey=not-a-key\r\nAllowUnsigned=1\r\n", true,
       false, "PublicKey_is_not_a_base64_Ed25519_key"},
      {"no key, AllowUnsigned=1, no signature", "AllowUnsigned=1\r\n", false, true,
       "AllowUnsigned=1:_the_update_list_is_not_verified"},
      {"no key, AllowUnsigned=0", "AllowUnsigned=0\r\n", true, false, "no_PublicKey_set"},
      {"no key, AllowUnsigned not a number", "AllowUnsigned=yes\r\n", true, false,
       "no_PublicKey_set"},
      {"no settings but the server", "", true, false, "no_PublicKey_set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    WriteSettings(c.settings);
    if (!c.signature_served) peer_->SetFault("/NewDown/VersionInfo.Ini.sig", FileFault::kNotFound);
    EXPECT_EQ(RunProgram(), 0) << output_;
    EXPECT_EQ(Installed(), c.updates);
    EXPECT_TRUE(Has(Log(), c.log)) << Log();
    EXPECT_EQ(HostArguments(), "TWUPD-2F9C41A7E3\n");  // the default launch argument
  }
}

TEST_F(TidewellProgramTest, TheHostIsStartedWithTheConfiguredLaunchArgument) {
  AddRelease("app.dat", "x");
  Sign();
  WriteSettings("PublicKey=" + keys_.public_b64 + "\r\nLaunchArgument=FROM-THE-SETTINGS\r\n");
  EXPECT_EQ(RunProgram(), 0) << output_;
  EXPECT_TRUE(Installed());
  EXPECT_EQ(HostArguments(), "FROM-THE-SETTINGS\n");
}

TEST_F(TidewellProgramTest, MaxUnpackedMBCapsTheZippedCopyAndFallsBackWhenNotPositive) {
  // 2 MiB of one byte: a tiny zip that unpacks past a 1 MB cap.
  AddRelease("app.dat", std::string(std::size_t{2} << 20, 'z'));
  Sign();
  const std::string key = "PublicKey=" + keys_.public_b64 + "\r\n";
  struct Case {
    const char* setting;
    bool zip_refused;
  } cases[] = {
      {"MaxUnpackedMB=1\r\n", true},   {"MaxUnpackedMB=3\r\n", false},
      {"MaxUnpackedMB=0\r\n", false},  // not positive: the default cap
      {"MaxUnpackedMB=-1\r\n", false}, {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    Reset();
    WriteSettings(key + c.setting);
    EXPECT_EQ(RunProgram(), 0) << output_;
    EXPECT_TRUE(Installed());  // by the plain copy when the zipped one is refused
    EXPECT_EQ(Has(Log(), "app.dat_압축해제에_실패_하였습니다."), c.zip_refused) << Log();
    EXPECT_EQ(peer_->CountRequests("/NewDown/UnZiped/app.dat") > 0, c.zip_refused);
  }
}

TEST_F(TidewellProgramTest, StallTimeoutSecondsEndsTransfersFromASilentServer) {
  AddRelease("app.dat", std::string(5000, 's'));
  Sign();
  peer_->SetFault("/NewDown/Ziped/app.dat.zip", FileFault::kStall);
  peer_->SetFault("/NewDown/UnZiped/app.dat", FileFault::kStall);
  WriteSettings("PublicKey=" + keys_.public_b64 + "\r\nStallTimeoutSeconds=1\r\n");
  // With the default 30 seconds the six stalled transfers would outlast the
  // hang guard; with one second the run ends, reports and starts the host.
  EXPECT_EQ(RunProgram(), 0) << output_;
  EXPECT_FALSE(Installed());
  // The release's serial may be recorded before the files; the file is not.
  std::string local;
  plat::ReadFile(exe_ + "/Version.ini", local);
  EXPECT_FALSE(Has(local, "[app.dat]")) << local;
  EXPECT_TRUE(Has(Log(), "app.dat_다운로드에_실패_하였습니다.")) << Log();
  EXPECT_EQ(HostArguments(), "TWUPD-2F9C41A7E3\n");
}

TEST_F(TidewellProgramTest, CAFileNamesTheAuthorityAnHttpsServerIsCheckedAgainst) {
  AddRelease("app.dat", "over https");
  Sign();
  // The release folder behind an HTTPS server with a throw-away authority (the
  // plain copies only; the zipped ones are not there).
  const std::string address = sim::PerProcessLoopback(12);
  fs::create_directories(scratch_ / "ours");
  fs::create_directories(scratch_ / "other");
  const auto ours = sim::MakeTestCertificate(scratch_ / "ours", address);
  const auto other = sim::MakeTestCertificate(scratch_ / "other", address);
  ASSERT_TRUE(ours && other);
  httplib::SSLServer server(ours->cert_file.c_str(), ours->key_file.c_str());
  server.Get(R"(/NewDown/(UnZiped/)?([A-Za-z.]+))",
             [&](const httplib::Request& rq, httplib::Response& rs) {
               std::string body;
               if (!plat::ReadFile(release_ + "/" + rq.matches[2].str(), body)) {
                 rs.status = 404;
                 return;
               }
               rs.set_content(body, "application/octet-stream");
             });
  const int port = server.bind_to_any_port(address);
  ASSERT_GT(port, 0);
  std::thread serving([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::string url = "https://" + address + ":" + std::to_string(port);
  const std::string key = "PublicKey=" + keys_.public_b64 + "\r\n";
  struct Case {
    const char* what;
    std::string setting;
    bool updates;
  } cases[] = {
      {"our authority", "CAFile=" + ours->ca_file + "\r\n", true},
      {"another authority", "CAFile=" + other->ca_file + "\r\n", false},
      {"the system's store", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    WriteSettings(key + c.setting, url);
    EXPECT_EQ(RunProgram(), 0) << output_;
    EXPECT_EQ(Installed(), c.updates);
    EXPECT_EQ(HostArguments(), "TWUPD-2F9C41A7E3\n");  // started either way
  }
  server.stop();
  serving.join();
}

}  // namespace
}  // namespace tidewell
