/*
 * Runs the updater against a local test server and checks what an installation holds afterwards. A
 * test puts files into a release folder, signs the list, sets faults on single server paths and
 * calls Run(); a recording view stands in for the window, so texts, waits and questions can be
 * compared exactly. Release folder, installation, settings and view are shared fixture state, and
 * loops over cases therefore put them back before a run. Version.ini matters most there: while it
 * matches the list and the file is in place, nothing is downloaded and a fault on that file goes
 * unnoticed.
 */
#include "updater/update_run.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <optional>

#include "platform/base/clock.h"
#include "platform/ui/process_list.h"
#include "updater/fixtures/run_fixture.h"

namespace tidewell::testing {
namespace {

using namespace std::chrono_literals;
using sim::FileFault;

// In UTC this is 22:13:20 on the 14th; the lists carry the time nine hours ahead, hence 07:13:20
// on the 15th in the checks below.
constexpr std::int64_t kTime = 1700000000;  // 2023-11-15 07:13:20 read as 2023-11-15 07:13:20 +9h

// Repeats seven consecutive characters from c on, so Body('a', 9) is "abcdefgab". Another letter
// or length gives other bytes, which tells apart versions of one file. The highest start used
// here, 'x', ends at '~' and stays within ASCII.
std::string Body(char c, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>(c + i % 7);
  return s;
}

// Compares whole strings, not parts of them: an expected log line must be given complete.
bool Contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

int Count(const std::vector<std::string>& v, const std::string& s) {
  return static_cast<int>(std::count(v.begin(), v.end(), s));
}

class UpdateRunTest : public RunFixture {};

// Three runs over one installation: a first install, a run with nothing to do, and a run that
// repairs a deleted file. The later runs rely on the Version.ini the first one leaves behind.
TEST_F(UpdateRunTest, FirstRunInstallsTheReleaseThenIdenticalListsStartTheHostAtOnce) {
  AddRelease("app.dll", Body('a', 5000), kTime);
  AddRelease("Config/setup.cfg", Body('c', 300), kTime + 61);
  // These two names belong to the updater itself. They are in the list like other files, yet the
  // loop over the requests expects that neither was even asked for.
  AddRelease("Tidewell.exe", "never", kTime);
  AddRelease("Tidewell", "never either", kTime);
  Sign();

  EXPECT_TRUE(Run());
  EXPECT_TRUE(HostStarted());
  EXPECT_EQ(Installed("app.dll"), Body('a', 5000));
  EXPECT_EQ(Installed("Config/setup.cfg"), Body('c', 300));
  EXPECT_FALSE(Exists(exe + "/Tidewell.exe"));
  EXPECT_FALSE(Exists(exe + "/Update/BK_app.dll"));  // there was nothing to back up
  EXPECT_FALSE(Exists(exe + "/ServerVersionInfo.ini"));
  for (const auto& p : peer->Requests()) {
    EXPECT_EQ(p.find("Tidewell"), std::string::npos) << p;
    EXPECT_EQ(p.find("UnZiped"), std::string::npos) << p;  // the zipped copies were good
  }
  // The host writes its arguments one per line, so this also shows that it got exactly one.
  EXPECT_EQ(Installed("host-started.txt"), settings.launch_argument + "\n");
  EXPECT_EQ(settings.launch_argument.size(), 16u);
  const auto log = LogLines();
  ASSERT_FALSE(log.empty());
  // A log line is kind, file name and message joined by '/'. Success concerns no single file, so
  // the name is empty and two slashes meet.
  EXPECT_EQ(log.back(), "Success//업데이트_완료");
  // The local list records what was applied, in the fixed form.
  const std::string local = exe + "/Version.ini";
  // The section is the bare file name, and Directory tells the place: "Excute" is the installation
  // folder itself. For the same reason Config/setup.cfg is looked up as "setup.cfg" below.
  EXPECT_EQ(plat::IniRead(local, "app.dll", "Directory", ""), "Excute");
  EXPECT_EQ(plat::IniRead(local, "app.dll", "ModDateTime", ""), "2023-11-15 07:13:20");
  // 61 seconds after 07:13:20, so both the minute and the second must have been carried over.
  EXPECT_EQ(plat::IniRead(local, "setup.cfg", "ModDateTime", ""), "2023-11-15 07:14:21");
  EXPECT_EQ(plat::IniReadInt(local, "setup.cfg", "FileSize", 0), 300);
  // The progress texts of one file, in order.
  const auto texts = view.Texts(Shown::kLog);
  ASSERT_GE(texts.size(), 4u);
  EXPECT_EQ(texts[0], "app.dll 를 다운로드 중 입니다.");
  EXPECT_EQ(texts[1], "app.dll 를 압축해제 중 입니다.");
  EXPECT_EQ(texts[2], "app.dll 를 유효성 검사 중 입니다.");
  EXPECT_EQ(texts[3], "app.dll 를 적용 중 입니다.");
  EXPECT_TRUE(view.Texts(Shown::kError).empty());
  // The progress display ended at exactly the size that was announced for the transfer.
  EXPECT_EQ(view.last_expected, view.last_received);

  // Second run: nothing to do, the window never shows.
  std::filesystem::remove(exe + "/host-started.txt");
  peer->ClearRequests();
  RecordingView second;
  // Assigning over the fixture's view empties the record but keeps the same object, the one later
  // runs are handed by reference.
  view = second;
  EXPECT_FALSE(Run());
  EXPECT_TRUE(HostStarted());
  // The exact list of requests: the list and its signature are fetched at each start, and no file
  // follows when the comparison finds no difference.
  EXPECT_EQ(peer->Requests(),
            (std::vector<std::string>{"/NewDown/VersionInfo.Ini", "/NewDown/VersionInfo.Ini.sig"}));

  // A file the user deleted is fetched again although the lists agree.
  std::filesystem::remove(exe + "/Config/setup.cfg");
  peer->ClearRequests();
  // CompareVersions also looks for the file on disk, so a matching record in Version.ini does not
  // hide the loss. app.dll is still there and is not requested again.
  EXPECT_TRUE(Run());
  EXPECT_EQ(Installed("Config/setup.cfg"), Body('c', 300));
  EXPECT_EQ(peer->CountRequests("/NewDown/Ziped/app.dll.zip"), 0u);
  EXPECT_EQ(peer->CountRequests("/NewDown/Ziped/Config/setup.cfg.zip"), 1u);
}

// Damages just the zipped copy, in ten ways that fail at the download, the unpacking or the check.
// In each case the plain copy must then be installed within the same attempt.
TEST_F(UpdateRunTest, ABadZippedCopyFallsBackToThePlainCopy) {
  struct Case {
    FileFault fault;
    const char* unpack_or_check;  // which failure text the zipped try ends with, "" none
  } cases[] = {
      {FileFault::kNotFound, " 다운로드에 실패 하였습니다."},
      {FileFault::kServerError, " 다운로드에 실패 하였습니다."},
      {FileFault::kShortBody, " 다운로드에 실패 하였습니다."},
      {FileFault::kStall, " 다운로드에 실패 하였습니다."},
      {FileFault::kZipSizeDiffers, " 는 유효한 파일이 아닙니다."},
      {FileFault::kZipMinuteDiffers, " 는 유효한 파일이 아닙니다."},
      {FileFault::kTampered, " 는 유효한 파일이 아닙니다."},
      {FileFault::kZipDotDot, " 압축해제에 실패 하였습니다."},
      {FileFault::kZipAbsolute, " 압축해제에 실패 하였습니다."},
      {FileFault::kZipLink, " 압축해제에 실패 하였습니다."},
  };
  AddRelease("lib.so", Body('l', 4000), kTime);
  Sign();
  for (const auto& c : cases) {
    SCOPED_TRACE(sim::FileFaultName(c.fault));
    std::filesystem::remove_all(exe + "/Update");
    std::filesystem::remove(exe + "/lib.so");
    // Without the record of the previous case the list and Version.ini would agree, and the run
    // would download nothing.
    std::filesystem::remove(exe + "/Version.ini");
    WriteInstalled("lib.so", "old version");
    peer->ClearFaults();
    peer->SetFault("/NewDown/Ziped/lib.so.zip", c.fault);
    view = RecordingView{};
    EXPECT_TRUE(Run());
    EXPECT_EQ(Installed("lib.so"), Body('l', 4000));
    const auto errors = view.Texts(Shown::kError);
    // One error text and no more: the zipped try stops at its first failing step, and the plain
    // copy then succeeds.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], std::string("lib.so") + c.unpack_or_check);
    EXPECT_TRUE(Contains(view.Texts(Shown::kLog), "압축되지 않은lib.so 를 시도합니다."));
    // A single 500 ms pause lies between the zipped and the plain copy. The 1000 ms pause belongs
    // to an attempt in which both failed, as the test with three failed attempts shows.
    EXPECT_EQ(view.waits, std::vector<std::chrono::milliseconds>{500ms});
    EXPECT_EQ(view.old_version_questions, 0);
    // Nothing of a hostile archive left the work folder.
    EXPECT_FALSE(Exists(exe + "/escaped.txt"));
    EXPECT_FALSE(Exists("/tmp/zav-filepeer-absolute.txt"));
    EXPECT_FALSE(Exists(exe + "/Update/link-to-elsewhere"));
  }
}

// Two rules about the zip: an additional file in it is not taken out, and its entry time has to
// match the list to the minute, not to the second.
TEST_F(UpdateRunTest, OnlyTheListedFileLeavesTheZipAndSecondsDoNotCount) {
  AddRelease("a.dat", Body('x', 100), kTime);
  Sign();
  // The list says 07:13:59 where the entry says 07:13:20: the same minute.
  std::string list;
  ASSERT_TRUE(plat::ReadFile(release + "/VersionInfo.Ini", list));
  const auto at = list.find("07:13:20");
  ASSERT_NE(at, std::string::npos);
  // Both times have eight characters, so the rest of the list stays as it was. The changed bytes
  // no longer fit the old signature, which is why the list is signed again.
  list.replace(at, 8, "07:13:59");
  SignText(list);
  peer->SetFault("/NewDown/Ziped/a.dat.zip", FileFault::kZipExtraFile);
  EXPECT_TRUE(Run());
  EXPECT_EQ(Installed("a.dat"), Body('x', 100));
  EXPECT_FALSE(Exists(exe + "/Update/readme-extra.txt"));
  EXPECT_FALSE(Exists(exe + "/readme-extra.txt"));
  // No request for the plain copy proves that the zip was accepted despite the 39 seconds of
  // difference.
  EXPECT_EQ(peer->CountRequests("/NewDown/UnZiped/a.dat"), 0u);
  // The record takes the time from the list, not from the zip entry. CompareVersions compares this
  // text exactly, so 07:13:20 here would have the file downloaded again at the next run.
  EXPECT_EQ(plat::IniRead(exe + "/Version.ini", "a.dat", "ModDateTime", ""), "2023-11-15 07:13:59");
}

TEST_F(UpdateRunTest, NothingLeftInTheWorkFolderBlocksALaterUpdate) {
  // One zip also holds a folder entry named like the other file; leftovers of
  // earlier failed runs lie in the work folder under that file's name.
  AddRelease("a.dat", Body('a', 100), kTime);
  // The host program is itself part of this release. Its new version is a script that writes its
  // arguments beside itself, so a start after the update still leaves the marker.
  AddRelease(host, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/host-started.txt\"\n",
             kTime);
  Sign();
  peer->SetFault("/NewDown/Ziped/a.dat.zip", FileFault::kZipFolders);
  // The folder holds another one, so it is not empty: neither a plain rmdir nor renaming a file
  // over it would clear the way.
  std::filesystem::create_directories(exe + "/Update/" + host + "/nested");
  WriteInstalled("Update/" + host + ".zip", "the zip of a failed unpack");
  WriteInstalled("Update/" + host + ".tmp-1-2-3", "a staged file never renamed");
  WriteInstalled("Update/" + host + ".zip.tmp-4-5-6", "a staged zip never renamed");
  std::filesystem::create_directories(exe + "/Update/.unpack-AbC123/" + host);  // after a crash
  settings.host_program = host;
  EXPECT_TRUE(Run());
  EXPECT_EQ(view.old_version_questions, 0);
  EXPECT_EQ(Installed("a.dat"), Body('a', 100));
  // The zipped copy had to work at the first try, so the leftovers did not cost even a fallback.
  EXPECT_EQ(peer->CountRequests("/NewDown/UnZiped/" + host), 0u);
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(exe + "/Update")) {
    left.push_back(e.path().filename().string());
  }
  // Both this run's working files and the planted leftovers are gone; the error log is the one
  // thing that stays.
  EXPECT_EQ(left, std::vector<std::string>{"ErrorLog.log"});
}

// When both copies of a file fail, the updater makes three attempts, goes on with the other files
// and finally asks whether to run the old version. The answer alone decides here whether the host
// starts.
TEST_F(UpdateRunTest, ThreeFailedAttemptsThenTheQuestionDecidesTheHostStart) {
  AddRelease("good.dll", Body('g', 1000), kTime);
  AddRelease("bad.dll", Body('b', 1000), kTime);
  Sign();
  struct Case {
    const char* name;
    FileFault plain_fault;
    bool answer;
  } cases[] = {{"404, Yes", FileFault::kNotFound, true},
               {"error page, No", FileFault::kServerError, false},
               {"tampered, Yes", FileFault::kTampered, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(exe + "/host-started.txt");
    std::filesystem::remove(exe + "/Version.ini");
    std::filesystem::remove(exe + "/good.dll");
    std::filesystem::remove_all(exe + "/Update");
    WriteInstalled("bad.dll", "old bad");
    peer->ClearFaults();
    // The zip fails the validity check in all cases, so the cases differ just in how the plain
    // copy fails and in the answer.
    peer->SetFault("/NewDown/Ziped/bad.dll.zip", FileFault::kZipSizeDiffers);
    peer->SetFault("/NewDown/UnZiped/bad.dll", c.plain_fault);
    view = RecordingView{};
    view.old_version_answer = c.answer;
    EXPECT_TRUE(Run());
    EXPECT_EQ(view.old_version_questions, 1);
    EXPECT_EQ(Installed("bad.dll"), "old bad");  // an error page never replaces a file
    EXPECT_EQ(Installed("good.dll"), Body('g', 1000));
    // The default "none" comes back because no section was written for the failed file. The next
    // comparison therefore still finds it missing and tries it again.
    EXPECT_EQ(plat::IniRead(exe + "/Version.ini", "bad.dll", "FileName", "none"), "none");
    EXPECT_EQ(plat::IniRead(exe + "/Version.ini", "good.dll", "FileName", ""), "good.dll");
    const auto errors = view.Texts(Shown::kError);
    EXPECT_EQ(Count(errors, "bad.dll 업데이트에 실패하였습니다."), 3);
    // The zip fails the check once per attempt, which makes 3. A tampered plain copy arrives whole
    // and fails the same check, which adds 3 more; the other two faults end in the download and do
    // not give this text.
    EXPECT_EQ(Count(errors, "bad.dll 는 유효한 파일이 아닙니다."),
              c.plain_fault == FileFault::kTampered ? 6 : 3);
    // Three attempts, each with 500 ms before the plain copy and 1000 ms after the failure.
    // good.dll works at once and adds no wait.
    EXPECT_EQ(view.waits, (std::vector<std::chrono::milliseconds>{500ms, 1000ms, 500ms, 1000ms,
                                                                  500ms, 1000ms}));
    EXPECT_EQ(peer->CountRequests("/NewDown/Ziped/bad.dll.zip"), 3u);
    // Every failure is in the error log, spaces turned into '_'.
    const auto log = LogLines();
    EXPECT_EQ(Count(log, "Error/bad.dll/bad.dll_업데이트에_실패하였습니다."), 3);
    EXPECT_FALSE(Contains(log, "Success//업데이트_완료"));
    if (c.answer) {
      EXPECT_TRUE(HostStarted());
    } else {
      // -1 means that no start was tried, as opposed to a start that failed with an errno.
      EXPECT_EQ(run->HostStartResult(), -1);
    }
    // The count of 3 zip requests above is per case, so the record is emptied before the next one.
    peer->ClearRequests();
  }
}

// Each case changes the key, the list or the signature and names the log line that must explain
// the refusal. The host has to start in all of them, as updating is what a failed verification
// stops, not the program.
TEST_F(UpdateRunTest, TheListMustBeSignedByTheConfiguredKey) {
  AddRelease("app.dll", Body('a', 700), kTime);
  Sign();
  // A well-formed key that did not sign this list. It reaches the signature comparison, whereas
  // "AAAA" in the table is already turned down as a key.
  auto other = GenerateKeyPair();
  ASSERT_TRUE(other);
  struct Case {
    const char* name;
    std::string key;
    bool allow_unsigned;
    FileFault list_fault, sig_fault;
    bool updates;
    std::string log_line;
  } cases[] = {
      {"good signature", keys.public_b64, false, FileFault::kNone, FileFault::kNone, true, ""},
      {"list missing", keys.public_b64, false, FileFault::kNotFound, FileFault::kNone, false,
       "Error/VersionInfo.Ini/list_not_used_(HTTP_status_404):_no_update"},
      {"signature missing", keys.public_b64, false, FileFault::kNone, FileFault::kNotFound, false,
       "Error/VersionInfo.Ini/signature_missing_(HTTP_status_404):_no_update"},
      {"another key", other->public_b64, false, FileFault::kNone, FileFault::kNone, false,
       "Error/VersionInfo.Ini/signature_does_not_match:_no_update"},
      {"list changed", keys.public_b64, false, FileFault::kTampered, FileFault::kNone, false,
       "Error/VersionInfo.Ini/signature_does_not_match:_no_update"},
      {"no key", "", false, FileFault::kNone, FileFault::kNone, false,
       "Error//no_PublicKey_set:_no_update"},
      {"bad key", "AAAA", false, FileFault::kNone, FileFault::kNone, false,
       "Error//PublicKey_is_not_a_base64_Ed25519_key:_no_update"},
      {"unsigned allowed", "", true, FileFault::kNone, FileFault::kNotFound, true,
       "Warning//AllowUnsigned=1:_the_update_list_is_not_verified"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(exe + "/Update");
    std::filesystem::remove(exe + "/app.dll");
    // With no record and no app.dll there is something to update in each case, so an absent file
    // afterwards is due to the refusal and not to matching lists.
    std::filesystem::remove(exe + "/Version.ini");
    std::filesystem::remove(exe + "/host-started.txt");
    peer->ClearFaults();
    // kNone leaves the path without a fault, so one call serves the good and the bad cases.
    peer->SetFault("/NewDown/VersionInfo.Ini", c.list_fault);
    peer->SetFault("/NewDown/VersionInfo.Ini.sig", c.sig_fault);
    settings.public_key = c.key;
    settings.allow_unsigned = c.allow_unsigned;
    view = RecordingView{};
    EXPECT_EQ(Run(), c.updates);
    EXPECT_TRUE(HostStarted());
    EXPECT_EQ(Exists(exe + "/app.dll"), c.updates);
    EXPECT_FALSE(Exists(exe + "/ServerVersionInfo.ini"));
    if (!c.log_line.empty()) {
      EXPECT_TRUE(Contains(LogLines(), c.log_line)) << LogLines()[0];
    }
  }
}

// Adds entries to a good list that must be refused one by one without stopping the good file. The
// whole list is signed, so the signature cannot be what rejects them.
TEST_F(UpdateRunTest, UnsafeOrUncheckableEntriesAreRefusedAndNamesAreEncoded) {
  AddRelease("my file#1.txt", Body('m', 50), kTime);
  Sign();
  std::string list;
  ASSERT_TRUE(plat::ReadFile(release + "/VersionInfo.Ini", list));
  const std::string sha = Sha256Hex(Body('m', 50));
  // Builds an entry that is correct apart from what the caller varies. The section name differs
  // from FileName on purpose: the checks apply to the FileName value.
  auto entry = [&](const std::string& section, const std::string& name, const std::string& more) {
    return "[" + section + "]\r\nFileName=" + name +
           "\r\nDirectory=Excute\r\nModDateTime=2023-11-15 07:13:20\r\nFileSize=50\r\n" + more +
           "\r\n";
  };
  list += entry("up", "../escape.txt", "SHA256=" + sha);
  list += entry("sub", "sub/inner.txt", "SHA256=" + sha);
  list += entry("back", "a\\b.txt", "SHA256=" + sha);
  list += entry("empty", "", "SHA256=" + sha);
  // The hash line is left out, which is a reason for refusal just because this list is verified.
  list += entry("nosha", "nosha.txt", "");
  list +=
      "[when]\r\nFileName=when.txt\r\nDirectory=Excute\r\nModDateTime=15/11/2023 07:13\r\n"
      "FileSize=50\r\nSHA256=" +
      sha + "\r\n";
  SignText(list);
  view.old_version_answer = false;
  EXPECT_TRUE(Run());
  EXPECT_EQ(view.old_version_questions, 1);  // the refused entries failed
  EXPECT_FALSE(HostStarted());
  EXPECT_EQ(Installed("my file#1.txt"), Body('m', 50));
  // A bare '#' in a URL starts the fragment and would cut the path after "my file". One request
  // with the full name shows that space and '#' were encoded on the way.
  EXPECT_EQ(peer->CountRequests("/NewDown/Ziped/my file#1.txt.zip"), 1u);
  const auto log = LogLines();
  // A slash inside a name appears as %2F, because '/' separates the fields of a log line; a
  // backslash stays as it is.
  for (const char* line : {"Error/..%2Fescape.txt/refused:_the_name_is_not_a_plain_file_name",
                           "Error/sub%2Finner.txt/refused:_the_name_is_not_a_plain_file_name",
                           "Error/a\\b.txt/refused:_the_name_is_not_a_plain_file_name",
                           "Error//refused:_the_name_is_not_a_plain_file_name",
                           "Error/nosha.txt/refused:_no_SHA256_in_the_signed_list",
                           "Error/when.txt/refused:_ModDateTime_is_not_YYYY-MM-DD_HH:NN:SS"}) {
    EXPECT_TRUE(Contains(log, line)) << line;
  }
  // A refused entry counts as a failed file, so the run must not report success although the one
  // download worked.
  for (const auto& line : log) EXPECT_EQ(line.rfind("Success/", 0), std::string::npos) << line;
  EXPECT_EQ(peer->Requests().size(), 3u);  // list, signature, the one good file
}

// Covers the backup of a replaced file: an old BK_ file must not get in the way, and after a
// successful update neither the backup nor the unpacked copy remains.
TEST_F(UpdateRunTest, AStaleBackupIsRemovedAndAnExistingTargetIsBackedUpThenReplaced) {
  AddRelease("Config/opt.ini", Body('o', 64), kTime);
  Sign();
  std::filesystem::create_directories(exe + "/Update");
  std::filesystem::create_directories(exe + "/Config");
  WriteInstalled("Update/BK_opt.ini", "stale backup of some older run");
  // 0640 is narrower than the common 0644, so a target that took a default mode instead of the old
  // one would be noticed.
  WriteInstalled("Config/opt.ini", "current", 0640);
  EXPECT_TRUE(Run());
  EXPECT_EQ(Installed("Config/opt.ini"), Body('o', 64));
  EXPECT_FALSE(Exists(exe + "/Update/BK_opt.ini"));
  EXPECT_FALSE(Exists(exe + "/Update/opt.ini"));
  struct stat st;
  ASSERT_EQ(0, stat((exe + "/Config/opt.ini").c_str(), &st));
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the installed file keeps its mode
  // Nothing staged is left beside the target.
  for (const auto& e : std::filesystem::directory_iterator(exe + "/Config")) {
    EXPECT_EQ(e.path().filename(), "opt.ini");
  }
}

// The server is stopped after the release is ready, so the failure is that of the connection and
// not of the list. Run() is false because Prepare() already ended the run.
TEST_F(UpdateRunTest, UnreachableServerStartsTheHostWithoutAWindow) {
  AddRelease("app.dll", "x", kTime);
  Sign();
  peer->Stop();
  EXPECT_FALSE(Run());
  EXPECT_TRUE(HostStarted());
  EXPECT_FALSE(Exists(exe + "/app.dll"));
}

// A copy of sleep under the host program's name, as a running host.
class RunningHost {
 public:
  // A process is recognised by the name of its executable, so a real copy of the program under the
  // host's name is needed; another argv[0] would not be enough.
  RunningHost(const std::string& path) {
    std::filesystem::copy_file("/bin/sleep", path,
                               std::filesystem::copy_options::overwrite_existing);
    pid_ = fork();
    if (pid_ == 0) {
      // The process ends by itself after 60 seconds should the test be broken off before the
      // destructor runs.
      execl(path.c_str(), path.c_str(), "60", static_cast<char*>(nullptr));
      // Reached only when exec failed. _exit leaves the child without running the exit handlers
      // and destructors it inherited from the test program.
      _exit(127);
    }
  }
  ~RunningHost() {
    kill(pid_, SIGKILL);
    Reap();
  }
  // Blocks until the child has ended and collects it, so a true result proves the end. A second
  // call returns false, as the child is already collected.
  bool Reap() { return waitpid(pid_, nullptr, 0) == pid_; }
  // Signal 0 delivers nothing and tests just that the process exists; that the host has ended is
  // shown by Reap().
  bool Running() const { return kill(pid_, 0) == 0; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
};

// Cancel comes first because it must leave everything as it was: no request, no Update folder, the
// host still running. OK then ends the host and updates.
TEST_F(UpdateRunTest, ARunningHostIsEndedOnOkAndCancelTouchesNothing) {
  AddRelease("app.dll", Body('a', 10), kTime);
  Sign();
  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    std::filesystem::remove_all(exe + "/Update");
    peer->ClearRequests();
    // Declared inside the loop, so its destructor ends this copy before the next turn writes over
    // the same file.
    RunningHost running(exe + "/" + host);
    // Wait until the copy runs under its own name.
    bool seen = false;
    // Between fork and exec the child still carries the test program's name, and Prepare() would
    // not find a running host. The loop polls up to 2000 times with 1 ms pauses.
    for (int i = 0; i < 2000 && !seen; ++i) {
      for (const auto& p : plat::ui::SnapshotProcesses())
        seen |= p.pid == running.pid() && p.exe_name == host;
      if (!seen) std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(seen);
    view = RecordingView{};
    view.restart_answer = ok;
    // Built by hand instead of through Run(), because the checks belong between Prepare() and
    // RunUpdates().
    run = std::make_unique<TUpdateRun>(exe, settings, never_fetch, view);
    const bool shown = run->Prepare();
    EXPECT_EQ(view.restart_questions, 1);
    if (!ok) {
      EXPECT_FALSE(shown);
      EXPECT_TRUE(run->Finished());
      EXPECT_EQ(run->HostStartResult(), -1);
      EXPECT_TRUE(peer->Requests().empty());
      EXPECT_FALSE(Exists(exe + "/Update"));
      EXPECT_TRUE(running.Running());
    } else {
      EXPECT_TRUE(shown);
      EXPECT_TRUE(running.Reap());  // ended before the list was fetched
      run->RunUpdates();
      EXPECT_EQ(Installed("app.dll"), Body('a', 10));
    }
  }
}

// A valid signature does not make a list current. After releases 1 and 2 are installed, the test
// serves signed lists that are older, changed under the same serial, or expired, and expects
// release 2 to stay.
TEST_F(UpdateRunTest, AnOlderOrOutdatedSignedListCannotRollTheInstallationBack) {
  // Writes a signed release and returns the bytes of list and signature, so that they can be
  // served again later. Without a serial it gets the one after that in the release folder. It
  // returns a value and so uses EXPECT: gtest's ASSERT macros need a void function.
  auto release_of = [&](const std::string& body, std::optional<std::uint64_t> serial,
                        int valid_days = 30) {
    AddRelease("app.dll", body, kTime);
    std::string error;
    ReleaseOptions options;
    options.serial = serial;
    options.valid_days = valid_days;
    EXPECT_TRUE(WriteSignedRelease(release, keys.private_pem, error, nullptr, options)) << error;
    std::string list, sig;
    plat::ReadFile(release + "/VersionInfo.Ini", list);
    plat::ReadFile(release + "/VersionInfo.Ini.sig", sig);
    return std::make_pair(list, sig);
  };
  // Puts back the list and its signature, not the files of that release. That is enough, since the
  // refused lists must not lead to a file request.
  auto serve = [&](const std::pair<std::string, std::string>& signed_list) {
    ASSERT_TRUE(plat::WriteFileAtomic(release + "/VersionInfo.Ini", signed_list.first, 0644));
    ASSERT_TRUE(plat::WriteFileAtomic(release + "/VersionInfo.Ini.sig", signed_list.second, 0644));
  };
  const auto v1 = release_of(Body('1', 300), std::nullopt);  // serial 1: none in the folder
  EXPECT_NE(v1.first.find("[Release]\r\nSerial=1\r\nExpires="), std::string::npos);
  EXPECT_EQ(v1.first.find("[Release]"), 0u);
  EXPECT_TRUE(Run());
  EXPECT_EQ(Installed("app.dll"), Body('1', 300));
  // One byte longer than before: the file time is kTime in both releases, and CompareVersions
  // looks at time and size but not at the hash. With equal lengths the second run would see no
  // change.
  const auto v2 = release_of(Body('2', 301), std::nullopt);  // serial 2
  EXPECT_TRUE(Run());
  EXPECT_EQ(Installed("app.dll"), Body('2', 301));
  EXPECT_EQ(plat::IniRead(exe + "/Version.ini", "Release", "Serial", ""), "2");

  const auto other_2 = release_of(Body('3', 302), 2);
  // Serial 9 is newer than the 2 taken and the signature is good, so 25 hours later the validity
  // of one day is the sole reason to refuse it.
  const auto expired = release_of(Body('4', 303), 9, 1);
  struct Case {
    const char* name;
    std::pair<std::string, std::string> list;
    std::chrono::hours later;
    std::string log_line;
  } refused[] = {
      {"older replayed", v1, 0h,
       "Error/VersionInfo.Ini/release_1_is_older_than_release_2,_already_taken:_no_update"},
      {"same serial, other bytes", other_2, 0h,
       "Error/VersionInfo.Ini/release_2_was_taken_with_other_contents:_no_update"},
      {"expired", expired, 25h, "Error/VersionInfo.Ini/the_list_expired_at_"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    serve(c.list);
    peer->ClearRequests();
    plat::ShiftClock(c.later);
    std::filesystem::remove(exe + "/host-started.txt");
    EXPECT_FALSE(Run());
    plat::ResetClock();
    EXPECT_TRUE(HostStarted());
    EXPECT_EQ(Installed("app.dll"), Body('2', 301));
    // The refusal comes before the comparison of files, so app.dll is never requested.
    EXPECT_EQ(peer->Requests().size(), 2u);  // the list and its signature only
    const auto log = LogLines();
    // Tests how the line begins, because the entry about the expired list goes on with a time that
    // is not fixed here.
    EXPECT_EQ(log.back().rfind(c.log_line, 0), 0u) << log.back();
  }
  // The list taken last, replayed: accepted, nothing fetched again.
  serve(v2);
  peer->ClearRequests();
  std::filesystem::remove(exe + "/host-started.txt");
  const size_t logged = LogLines().size();
  EXPECT_FALSE(Run());
  EXPECT_TRUE(HostStarted());
  EXPECT_EQ(peer->Requests().size(), 2u);
  // The same serial with the same bytes is no replay worth reporting: the log has not grown.
  EXPECT_EQ(LogLines().size(), logged);
  // A list without the section is refused; without verification it is used.
  const auto v3 = release_of(Body('5', 304), 3);
  // Cuts the text after the first blank line, which ends the [Release] section at the front, and
  // signs what remains. The signature is thus good and the missing section is the reason for
  // refusal.
  SignText(v3.first.substr(v3.first.find("\r\n\r\n") + 4));
  EXPECT_FALSE(Run());
  EXPECT_EQ(LogLines().back(),
            "Error/VersionInfo.Ini/the_list_has_no_[Release]_section:_no_update");
  settings.public_key.clear();
  settings.allow_unsigned = true;
  // The same list without the section now passes, as the release rules apply to verified lists.
  EXPECT_TRUE(Run());
  EXPECT_EQ(Installed("app.dll"), Body('5', 304));
}

TEST_F(UpdateRunTest, AListOverTheCapOrATrickleEndsAndSaysWhy) {
  // A list over 4 MiB is not used, and the log says so.
  ASSERT_TRUE(
      plat::WriteFileAtomic(release + "/VersionInfo.Ini", std::string((4u << 20) + 1, ';'), 0644));
  // The list is one byte over the cap of 4194304, and the log gives the size as the reason rather
  // than the signature.
  EXPECT_FALSE(Run());
  EXPECT_TRUE(HostStarted());
  EXPECT_EQ(LogLines().back(),
            "Error/VersionInfo.Ini/list_not_used_(more_than_4194304_bytes):_no_update");

  // A file that arrives at 320 bytes/s, never silent long enough to stall:
  // both copies end at the minimum rate (at 320 bytes/s the file would take
  // about 40 minutes per copy).
  AddRelease("slow.dll", Body('s', 800 * 1024), kTime);
  Sign();
  peer->SetFault("/NewDown/Ziped/slow.dll.zip", FileFault::kTrickle);
  peer->SetFault("/NewDown/UnZiped/slow.dll", FileFault::kTrickle);
  // 320 bytes/s is far below this minimum, and the short window lets the test reach the verdict
  // soon. The stall timeout of 60 s keeps silence from being what ends the transfer.
  settings.min_bytes_per_second = 2000;
  settings.min_rate_window_ms = 300;
  settings.stall_timeout_ms = 60000;
  view.old_version_answer = true;
  EXPECT_TRUE(Run());
  EXPECT_EQ(view.old_version_questions, 1);
  EXPECT_FALSE(Exists(exe + "/slow.dll"));
  // Slowness is handled like other download failures: three attempts, each reaching the plain copy
  // once.
  EXPECT_EQ(peer->CountRequests("/NewDown/UnZiped/slow.dll"), 3u);
}

}  // namespace
}  // namespace tidewell::testing
