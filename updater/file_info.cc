#include "updater/file_info.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/base/fault_env.h"
#include "platform/base/folders.h"
#include "platform/http/url.h"
#include "updater/file_names.h"
#include "updater/signing.h"
#include "updater/staged_file.h"
#include "updater/texts.h"
#include "updater/zip_unpack.h"

namespace tidewell {
namespace {

using namespace std::chrono_literals;

std::mutex& SharedLock() {
  static std::mutex mu;
  return mu;
}

bool IsProgramFolder(const std::string& dir) { return dir == "Excute"; }

}  // namespace

std::string TFileInfo::WorkDir() const { return fExcDir + "/Update"; }

std::string TFileInfo::TargetPath() const {
  return IsProgramFolder(FileDir) ? fExcDir + "/" + FileName : fExcDir + "/Config/" + FileName;
}

std::string TFileInfo::ServerPath(bool zipped) const {
  std::string path = zipped ? "/NewDown/Ziped/" : "/NewDown/UnZiped/";
  if (!IsProgramFolder(FileDir)) path += "Config/";
  return path + plat::http::UrlEncode(FileName) + (zipped ? ".zip" : "");
}

void TFileInfo::Log(const std::string& text) {
  if (fOnLog) fOnLog(FileName, text, LocalNow());
}

void TFileInfo::Error(const std::string& text) {
  if (fOnError) fOnError(FileName, text, LocalNow());
}

bool TFileInfo::Excute() {
  std::lock_guard<std::mutex> lock(SharedLock());
  if (fHTTP == nullptr || !IsSafeFileName(FileName)) return false;
  for (int attempts = 3; attempts > 0 && !Cancelled(); --attempts) {
    if (DownloadZipped()) return true;
    if (Cancelled()) break;
    Log(text::Ansi(text::kTryPlainBefore) + FileName + text::Ansi(text::kTryPlainAfter));
    fHTTP->Pause(500ms);
    if (Cancelled()) break;
    if (DownloadPlain()) return true;
    if (Cancelled()) break;
    Error(FileName + text::Ansi(text::kAttemptFailed));
    fHTTP->Pause(1000ms);
  }
  ClearLeftovers();
  return false;
}

void TFileInfo::ClearLeftovers() const {
  // What an earlier attempt (or a crafted zip) left under this name: the file
  // or a folder of that name, its zip, and staged files never renamed.
  std::error_code ec;
  const std::string work = WorkDir();
  std::filesystem::remove_all(work + "/" + FileName, ec);
  std::filesystem::remove_all(work + "/" + FileName + ".zip", ec);
  const std::string staged = FileName + ".tmp-", staged_zip = FileName + ".zip.tmp-";
  for (const auto& e : std::filesystem::directory_iterator(work, ec)) {
    const std::string n = e.path().filename().string();
    if (n.compare(0, staged.size(), staged) == 0 ||
        n.compare(0, staged_zip.size(), staged_zip) == 0) {
      std::error_code ignored;
      std::filesystem::remove_all(e.path(), ignored);
    }
  }
}

bool TFileInfo::DownloadZipped() {
  const std::string zip = WorkDir() + "/" + FileName + ".zip";
  Log(FileName + text::Ansi(text::kDownloading));
  if (!EnsureFolder(WorkDir())) {
    Error(FileName + text::Ansi(text::kDownloadFailed));
    return false;
  }
  ClearLeftovers();
  if (!fHTTP->FetchToFile(ServerPath(true), zip, fMaxUnpacked).ok) {
    Error(FileName + text::Ansi(text::kDownloadFailed));
    return false;
  }
  Log(FileName + text::Ansi(text::kUnpacking));
  if (!UnpackListedFile(zip)) {
    Error(FileName + text::Ansi(text::kUnpackFailed));
    return false;
  }
  Log(FileName + text::Ansi(text::kValidating));
  return ApplyWhenValid(ValidateFile());
}

bool TFileInfo::UnpackListedFile(const std::string& zip) {
  // A fresh private folder per unpack: nothing else the zip holds (folders,
  // further files) reaches the work folder, where it could block another
  // file's update. Only the listed file is taken out of it.
  std::string scratch = WorkDir() + "/.unpack-XXXXXX";
  if (mkdtemp(scratch.data()) == nullptr) return false;
  const UnpackResult unpacked = UnpackZip(zip, scratch, fMaxUnpacked);
  struct stat st;
  const std::string inside = scratch + "/" + FileName;
  const bool ok = unpacked.ok && lstat(inside.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                  rename(inside.c_str(), (WorkDir() + "/" + FileName).c_str()) == 0;
  std::error_code ec;
  std::filesystem::remove_all(scratch, ec);
  return unlink(zip.c_str()) == 0 && ok;
}

bool TFileInfo::DownloadPlain() {
  const std::string file = WorkDir() + "/" + FileName;
  Log(FileName + text::Ansi(text::kDownloading));
  const std::uint64_t expected = FileSize < 0 ? 0 : static_cast<std::uint64_t>(FileSize);
  Fetched got;
  const bool folder = EnsureFolder(WorkDir());
  if (folder) ClearLeftovers();
  if (!folder || !(got = fHTTP->FetchToFile(ServerPath(false), file, expected)).ok) {
    Error(FileName + text::Ansi(text::kDownloadFailed));
    return false;
  }
  Log(FileName + text::Ansi(text::kValidating));
  return ApplyWhenValid(got.bytes == expected && DigestMatches(file));
}

bool TFileInfo::ApplyWhenValid(bool valid) {
  if (!valid) {
    Error(FileName + text::Ansi(text::kNotValid));
    return false;
  }
  Log(FileName + text::Ansi(text::kApplying));
  if (!ApplyFile()) {
    Error(FileName + text::Ansi(text::kApplyFailed));
    return false;
  }
  return true;
}

bool TFileInfo::DigestMatches(const std::string& path) const {
  return Sha256.empty() || Sha256FileHex(path) == Sha256;
}

void TFileInfo::GetFileSizeAndTime(const std::string& path, std::uint64_t& size,
                                   TDateTime& time) const {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    size = 0;
    time = TDateTime{};
    return;
  }
  size = static_cast<std::uint64_t>(st.st_size);
  time = FileTimeToDateTime(st.st_mtim.tv_sec);
}

bool TFileInfo::ValidateFile() {
  const std::string file = WorkDir() + "/" + FileName;
  std::uint64_t size = 0;
  TDateTime time;
  GetFileSizeAndTime(file, size, time);
  return static_cast<std::int64_t>(size) == static_cast<std::int64_t>(FileSize) &&
         FormatMinutes(time) == FormatMinutes(ModifyDate) && DigestMatches(file);
}

bool TFileInfo::ApplyFile() {
  const std::string fresh = WorkDir() + "/" + FileName;
  const std::string backup = WorkDir() + "/BK_" + FileName;
  const std::string target = TargetPath();
  if (!IsProgramFolder(FileDir) && !EnsureFolder(fExcDir + "/Config")) return false;
  // A backup left by an earlier run belongs to another version: never restore it.
  if (plat::env::Unlink(backup.c_str()) != 0 && errno != ENOENT) return false;
  int mode = IsProgramFolder(FileDir) ? 0755 : 0644;
  struct stat st;
  if (lstat(target.c_str(), &st) == 0) {
    mode = static_cast<int>(st.st_mode & 07777);
    // The backup is a second name of the old file (a copy where the two
    // folders cannot share it). It is not flushed: the target is replaced by
    // a rename, so a crash leaves the old or the new file whole, and a backup
    // left behind is never restored.
    if (!S_ISREG(st.st_mode) || (plat::env::Link(target.c_str(), backup.c_str()) != 0 &&
                                 !CopyFileStaged(target, backup, mode, /*durable=*/false))) {
      return false;
    }
  } else if (errno != ENOENT) {
    return false;
  }
  if (!MoveFileDurably(fresh, target, mode)) return false;  // the target is as it was
  unlink(backup.c_str());
  return true;
}

}  // namespace tidewell
