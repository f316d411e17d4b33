// TFileInfo: brings one installed file up to date.
//
// Excute tries the zipped copy first and the plain copy second, up to three
// times with a pause of 500 ms before each plain try and 1000 ms after each
// failed attempt, and reports every step through OnLog (progress) and
// OnError (failures) with the file name, the step's text and the local time.
// Texts are bytes of the ANSI code page.
//
// Folders, with D = ExcDir and N = FileName: the work folder is D/Update; the
// zip arrives as D/Update/N.zip, the file as D/Update/N, the backup is
// D/Update/BK_N; the target is D/N when FileDir is "Excute", else D/Config/N.
//
// Each download first clears what an earlier attempt left under the name in
// the work folder (the file or a folder of that name, its zip, staged
// "*.tmp-*" files). A zip is unpacked into a fresh private folder below the
// work folder; only the listed file is taken from it, the rest is removed.
//
// Checks: the unpacked file must have FileSize bytes and ModifyDate's minute
// (see date_time.h for how file times are read); the plain copy must be a 2xx
// answer of FileSize bytes. With Sha256 set (verified updates) both paths
// also need the file's SHA-256 to match, so a file is never applied unchecked.
//
// Applying: a stale backup is removed first; an existing target (a regular
// file; a link is refused) gets the backup as a second name (or a copy), and
// only when that succeeded is the new file flushed and renamed over the target (copied
// beside it first when the work folder is on another file system), keeping
// the old target's mode (a new one gets 0755 in the program folder, 0644 in
// Config). The target is never missing or half-written, so a failure leaves
// the old file in place.
//
// All TFileInfo objects share one lock that Excute holds for its run. The
// link (Http) and the callbacks belong to the caller and must outlive the
// call; Excute runs on the caller's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "updater/date_time.h"
#include "updater/update_link.h"

namespace tidewell {

using TOnLog = std::function<void(const std::string& Filename, const std::string& LogMsg,
                                  const TDateTime& LogTime)>;

class TFileInfo {
 public:
  TFileInfo() = default;
  TFileInfo(const TFileInfo&) = delete;
  TFileInfo& operator=(const TFileInfo&) = delete;

  bool Excute();

  // Properties.
  const std::string& ExcDir() const { return fExcDir; }
  void SetExcDir(std::string dir) { fExcDir = std::move(dir); }
  void SetHttp(TUpdateLink* http) { fHTTP = http; }
  void SetMaxUnpackedBytes(std::uint64_t bytes) { fMaxUnpacked = bytes; }
  void SetOnError(TOnLog f) { fOnError = std::move(f); }
  void SetOnLog(TOnLog f) { fOnLog = std::move(f); }
  // Set by the caller when the person gave up: no further step is started.
  void SetCancelled(const bool* cancelled) { fCancelled = cancelled; }

  std::string FileDir;
  std::string FileName;
  TDateTime ModifyDate;
  std::int32_t FileSize = 0;
  std::string Sha256;  // empty: not verified

  // Paths, as described above.
  std::string WorkDir() const;
  std::string TargetPath() const;

 private:
  bool DownloadZipped();
  bool UnpackListedFile(const std::string& zip);
  void ClearLeftovers() const;
  bool Cancelled() const { return fCancelled != nullptr && *fCancelled; }
  bool DownloadPlain();
  bool ValidateFile();
  bool ApplyFile();
  // The end of both paths: the failure text when not valid, else apply.
  bool ApplyWhenValid(bool valid);
  void GetFileSizeAndTime(const std::string& path, std::uint64_t& size, TDateTime& time) const;
  bool DigestMatches(const std::string& path) const;
  std::string ServerPath(bool zipped) const;
  void Log(const std::string& text);
  void Error(const std::string& text);

  TUpdateLink* fHTTP = nullptr;
  std::string fExcDir;
  std::uint64_t fMaxUnpacked = std::uint64_t{1024} << 20;
  TOnLog fOnError;
  TOnLog fOnLog;
  const bool* fCancelled = nullptr;
};

}  // namespace tidewell
