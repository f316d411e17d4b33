/*
 * Carries out one update run: Prepare decides whether there is anything to do, and RunUpdates then
 * fetches the files and settles how the run ends. Prepare fetches and checks the server's list,
 * compares it with the local one and queues a TFileInfo for each download. The queued items share
 * this object's HTTP link and cancel flag, so one Cancel reaches both the transfer under way and
 * the loop over the items. When Prepare returns false the run is already finished, and in each
 * case but a declined restart the host has been started with whatever is installed.
 */
#include "updater/update_run.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "platform/base/clock.h"
#include "platform/base/folders.h"
#include "platform/base/text_trim.h"
#include "platform/ui/process.h"
#include "platform/ui/process_list.h"
#include "updater/ini_index.h"
#include "updater/release_list.h"
#include "updater/signing.h"
#include "updater/staged_file.h"
#include "updater/texts.h"

namespace tidewell {
namespace {

// 4 MiB, or 4194304 bytes; a longer list is refused, not cut short.
constexpr std::uint64_t kMaxListBytes = 4u << 20;
constexpr std::uint64_t kMaxSignatureBytes = 4096;
constexpr char kListPath[] = "/NewDown/VersionInfo.Ini";
constexpr char kSignaturePath[] = "/NewDown/VersionInfo.Ini.sig";

std::string Upper(std::string s) {
  // The cast to unsigned char matters: toupper is undefined for negative values, which bytes above
  // 127 can be in a plain char.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// The link is built from the member settings_, as the parameter has been moved from by then;
// settings_ must therefore stay declared before http_Down. The hooks hold this and view_ is a
// reference, so the object must stay in place and the view must outlive it.
TUpdateRun::TUpdateRun(std::string excDirectory, UpdateSettings settings,
                       std::vector<std::string> neverFetch, UpdateView& view)
    : ExcDirectory(std::move(excDirectory)),
      settings_(std::move(settings)),
      neverFetch_(std::move(neverFetch)),
      view_(view),
      http_Down(settings_, LinkHooks{[this](std::uint64_t n) { view_.WorkBegin(n); },
                                     [this](std::uint64_t n) { view_.Work(n); },
                                     [this](std::chrono::milliseconds w) { view_.Wait(w); }}) {}

TUpdateRun::~TUpdateRun() = default;

std::string TUpdateRun::LocalListPath() const { return ExcDirectory + "/Version.ini"; }
std::string TUpdateRun::ServerListPath() const { return ExcDirectory + "/ServerVersionInfo.ini"; }
std::string TUpdateRun::ErrorLogPath() const { return ExcDirectory + "/Update/ErrorLog.log"; }

void TUpdateRun::Finish(int exitCode) {
  finished_ = true;
  exitCode_ = exitCode;
}

// True means that RunUpdates has work to do. The host is dealt with first, and when the person
// declines the restart, the run ends before a log is opened or the server is asked.
bool TUpdateRun::Prepare() {
  if (IsProcessRunning(settings_.host_program)) {
    if (!view_.AskRestartHost()) {
      Finish(0);
      return false;
    }
    KillProcesses(settings_.host_program);
  }
  // Must come before FetchServerList, which writes to the log on its failure paths.
  fSaveErrorLog = std::make_unique<TSaveErrorLog>(ErrorLogPath());
  // PrepareUpdate
  if (!FetchServerList()) {
    RunHostAndExit();
    return false;
  }
  CompareVersions();
  if (!BNeedUpdate) {
    RunHostAndExit();
    return false;
  }
  return true;
}

bool TUpdateRun::FetchServerList() {
  // A key in the settings takes precedence: allow_unsigned is looked at only when the key is
  // empty, so a malformed key stops the update and does not fall back to an unverified list.
  if (!settings_.public_key.empty()) {
    if (!IsPublicKey(settings_.public_key)) {
      fSaveErrorLog->WriteLog("Error", "", "PublicKey is not a base64 Ed25519 key: no update");
      return false;
    }
    verified_ = true;
  } else if (settings_.allow_unsigned) {
    fSaveErrorLog->WriteLog("Warning", "", "AllowUnsigned=1: the update list is not verified");
  } else {
    fSaveErrorLog->WriteLog("Error", "", "no PublicKey set: no update");
    return false;
  }
  std::string list;
  const Fetched got = http_Down.FetchText(kListPath, kMaxListBytes, list);
  if (!got.ok) {
    // Unreachable, refused, redirected (never followed) or too large: say which.
    const std::string why = got.status >= 300 && got.status <= 399
                                ? "redirected, not followed (" + got.error + ")"
                                : got.error;
    fSaveErrorLog->WriteLog("Error", "VersionInfo.Ini", "list not used (" + why + "): no update");
    return false;
  }
  if (verified_) {
    std::string signature;
    Fetched sig = http_Down.FetchText(kSignaturePath, kMaxSignatureBytes, signature);
    if (!sig.ok) {
      fSaveErrorLog->WriteLog("Error", "VersionInfo.Ini",
                              "signature missing (" + sig.error + "): no update");
      return false;
    }
    // The signature covers the bytes as received, so it is checked on the raw text before
    // CheckRelease parses any of it.
    if (!VerifyListSignature(settings_.public_key, list, signature)) {
      fSaveErrorLog->WriteLog("Error", "VersionInfo.Ini", "signature does not match: no update");
      return false;
    }
    if (!CheckRelease(list)) return false;
  }
  // CompareVersions reads the list from this file, so a failed write counts as no list.
  return plat::WriteFileAtomic(ServerListPath(), list, 0600);
}

// Guards against old or altered lists by serial and digest. With release 7 recorded, 6 is refused,
// 7 passes only with the same digest, and 8 is recorded and accepted. Without a recorded release
// both comparisons are skipped and the list's serial becomes the first floor.
bool TUpdateRun::CheckRelease(const std::string& list) {
  auto refuse = [&](const std::string& why) {
    fSaveErrorLog->WriteLog("Error", "VersionInfo.Ini", why + ": no update");
    return false;
  };
  std::string why;
  const auto release = ReadReleaseSection(IniIndex(list), why);
  if (!release) return refuse(why);
  const long long now = plat::UnixSeconds();
  // A list is still accepted in the very second it expires.
  if (UtcUnixSeconds(release->expires) < now) {
    return refuse("the list expired at " + FormatModDateTime(release->expires) + " UTC");
  }
  // The digest is of the whole list, the expiry included, so a list reissued with only a later
  // expiry needs a higher serial.
  const std::string digest = Sha256Hex(list);
  const auto applied = ReadAppliedRelease(LocalListPath());
  if (applied && release->serial < applied->serial) {
    return refuse("release " + std::to_string(release->serial) + " is older than release " +
                  std::to_string(applied->serial) + ", already taken");
  }
  if (applied && release->serial == applied->serial) {
    if (applied->sha256 != digest) {
      return refuse("release " + std::to_string(release->serial) +
                    " was taken with other contents");
    }
    return true;
  }
  // A newer release: raise the floor before any file is replaced, so that an
  // older list is refused from now on, also after a run that ends half-way.
  if (!RecordVersions(LocalListPath(), {}, AppliedRelease{release->serial, digest})) {
    return refuse("Version.ini could not be written");
  }
  return true;
}

void TUpdateRun::CompareVersions() {
  // The namespace is spelled out because the member of the same name hides the free function.
  Comparison c = tidewell::CompareVersions(ServerListPath(), LocalListPath(), ExcDirectory,
                                           neverFetch_, verified_);
  // The fetched list is needed only for the comparison; from here on the run works from c.
  unlink(ServerListPath().c_str());
  for (const auto& r : c.refused) fSaveErrorLog->WriteLog("Error", r.FileName, r.reason);
  // A refused entry is a file that could not be updated: the run shows and
  // ends with the question, as for any other failed file.
  refused_ = static_cast<int>(c.refused.size());
  if (refused_ > 0) BNeedUpdate = true;
  for (const auto& e : c.downloads) AddDownload(e);
}

void TUpdateRun::AddDownload(const ServerEntry& e) {
  BNeedUpdate = true;
  auto item = std::make_unique<TFileInfo>();
  item->SetExcDir(ExcDirectory);
  item->SetHttp(&http_Down);
  item->SetMaxUnpackedBytes(settings_.max_unpacked_bytes);
  // Passed as a pointer, so an item queued now still sees a Cancel that comes later.
  item->SetCancelled(&cancelled_);
  item->SetOnError([this](const std::string& f, const std::string& m, const TDateTime& t) {
    ShowFileError(f, m, t);
  });
  item->SetOnLog([this](const std::string& f, const std::string& m, const TDateTime& t) {
    ShowFileLog(f, m, t);
  });
  item->FileDir = e.Directory;
  item->FileName = e.FileName;
  item->ModifyDate = e.ModifyDate;
  item->FileSize = e.FileSize;
  item->Sha256 = e.Sha256;
  DownloadList_.push_back(std::move(item));
}

void TUpdateRun::RunUpdates() {
  if (finished_) return;
  bool failed = refused_ > 0;
  // Private unpack folders of a run that ended in a crash.
  std::error_code ec;
  // With ec given, a missing Update folder yields an empty loop instead of an exception.
  for (const auto& e : std::filesystem::directory_iterator(ExcDirectory + "/Update", ec)) {
    if (e.path().filename().string().rfind(".unpack-", 0) == 0) {
      std::error_code ignored;
      std::filesystem::remove_all(e.path(), ignored);
    }
  }
  std::vector<VersionRecord> applied;
  for (const auto& item : DownloadList_) {
    // Leaves the loop but not the method, so files replaced before the stop are still recorded
    // below.
    if (cancelled_) break;
    if (item->Excute()) {
      applied.push_back({item->FileName, item->FileDir, item->ModifyDate, item->FileSize});
    } else {
      failed = true;
    }
  }
  // The replaced files' folder entries reach the disk before the list that
  // records them; then the list is written once for the whole run.
  if (!applied.empty()) {
    SyncFolder(ExcDirectory);
    SyncFolder(ExcDirectory + "/Config");
    if (!RecordVersions(LocalListPath(), applied)) {
      for (const auto& r : applied) {
        fSaveErrorLog->WriteLog("Error", r.FileName, "Version.ini could not be written");
      }
      failed = true;
    }
  }
  // Tested before failed: a cancelled transfer makes its item fail, and the person who closed the
  // window would otherwise be asked about the old version.
  if (cancelled_) {
    // Closed by the person: stop updating and start the host as it is.
    fSaveErrorLog->WriteLog("Warning", "", "update stopped: the window was closed");
    RunHostAndExit();
  } else if (!failed) {
    fSaveErrorLog->WriteLog("Success", "", text::Ansi(text::kCompleted));
    RunHostAndExit();
  } else if (view_.AskRunOldVersion()) {
    RunHostAndExit();
  } else {
    // The person declined the old version, so the run ends without starting the host.
    Finish(0);
  }
}

// Both are needed: the flag stops the loop and is shared with the items, while the link ends the
// transfer under way.
void TUpdateRun::Cancel() {
  cancelled_ = true;
  http_Down.Cancel();
}

void TUpdateRun::RunHostAndExit() {
  hostStart_ = plat::ui::StartDetached(
      {ExcDirectory + "/" + settings_.host_program, settings_.launch_argument});
  // The exit code is 0 whether or not the host started; the outcome of the start is kept in
  // hostStart_.
  Finish(0);
}

void TUpdateRun::ShowFileError(const std::string& Filename, const std::string& LogMsg,
                               const TDateTime&) {
  view_.ShowError(LogMsg);
  fSaveErrorLog->WriteLog("Error", Filename, LogMsg);
}

void TUpdateRun::ShowFileLog(const std::string&, const std::string& LogMsg, const TDateTime&) {
  view_.ShowLog(LogMsg);
}

bool TUpdateRun::IsProcessRunning(const std::string& name) const {
  const std::string want = Upper(std::string(plat::Trim(name, plat::kSpaceTab)));
  // An empty name must not match a process whose exe_name is empty.
  if (want.empty()) return false;
  for (const auto& p : plat::ui::SnapshotProcesses()) {
    if (Upper(p.exe_name) == want) return true;
  }
  return false;
}

void TUpdateRun::KillProcesses(const std::string& name) const {
  const std::string want = Upper(name);
  // The snapshot is taken once, so a process that starts during the loop is not seen.
  for (const auto& p : plat::ui::SnapshotProcesses()) {
    if (Upper(p.exe_name) == want || Upper(p.exe_path) == want) {
      plat::ui::TerminateProcess(p, std::chrono::milliseconds(settings_.terminate_grace_ms));
    }
  }
}

}  // namespace tidewell
