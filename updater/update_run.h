// One run of the updater, from the start checks to the start of the host
// program, without the window itself.
//
// Prepare() is the window's creation: the running-host check (question,
// then SIGTERM/SIGKILL of the user's own processes of that name), the error
// log, the server list (fetched, verified, saved, compared, deleted) and the
// decision. It returns true when files need updating: the window then shows
// and, 3 seconds later, calls RunUpdates(). Otherwise the run has ended
// already (the host was started unless the user cancelled), as it has after
// RunUpdates(); Finished() tells, ExitCode() is the process's exit code.
//
// Verified updates: with PublicKey set, the list must carry a valid Ed25519
// signature ("/NewDown/VersionInfo.Ini.sig") and every file a SHA256, and its
// release section (release_list.h) must not have expired, nor have a serial
// below the one the installation took last (Version.ini [Release]), nor that
// same serial with other bytes; otherwise nothing is updated (error log
// entry; the host starts as with an unreachable server). A newer serial is
// recorded before any file is replaced. Without a key nothing is updated either, unless
// AllowUnsigned=1, which runs unverified and says so in the error log at every run.
//
// The view is the window: it shows the texts, follows the transfers, waits
// while handling its messages, and answers the two questions. It is called on
// the caller's thread only and must outlive the run. Not thread-safe: one
// thread drives a run.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "updater/error_log.h"
#include "updater/file_info.h"
#include "updater/settings.h"
#include "updater/update_link.h"
#include "updater/version_list.h"

namespace tidewell {

class UpdateView {
 public:
  virtual ~UpdateView() = default;
  virtual void ShowLog(const std::string& ansi_text) = 0;    // in black
  virtual void ShowError(const std::string& ansi_text) = 0;  // in red
  virtual void WorkBegin(std::uint64_t expected) = 0;
  virtual void Work(std::uint64_t received) = 0;
  virtual void Wait(std::chrono::milliseconds wait) = 0;
  // " Norumi이 실행중입니다. 재실행 하시겠습니까?": true for OK.
  virtual bool AskRestartHost() = 0;
  // "하나 이상의 파일의 업데이트에 실패하였습니다 ...": true for Yes.
  virtual bool AskRunOldVersion() = 0;
};

class TUpdateRun {
 public:
  // neverFetch: names the updater never replaces (its own).
  TUpdateRun(std::string excDirectory, UpdateSettings settings, std::vector<std::string> neverFetch,
             UpdateView& view);
  ~TUpdateRun();
  TUpdateRun(const TUpdateRun&) = delete;
  TUpdateRun& operator=(const TUpdateRun&) = delete;

  bool Prepare();
  void RunUpdates();
  // The person gave up (closed the window): the transfer under way ends, no
  // further file is started, and the run starts the host as it is. Called
  // from the view's own message handling during RunUpdates.
  void Cancel();

  bool Finished() const { return finished_; }
  int ExitCode() const { return exitCode_; }
  // 0 when the host program was started, else the errno of the failed start;
  // -1 when no start was tried.
  int HostStartResult() const { return hostStart_; }
  const std::vector<std::unique_ptr<TFileInfo>>& DownloadList() const { return DownloadList_; }

  // Where the run keeps its files.
  std::string LocalListPath() const;
  std::string ServerListPath() const;
  std::string ErrorLogPath() const;

 private:
  bool FetchServerList();
  // The release section of a verified list against the installation's.
  bool CheckRelease(const std::string& list);
  void CompareVersions();
  void AddDownload(const ServerEntry& entry);
  void RunHostAndExit();
  void Finish(int exitCode);
  void ShowFileError(const std::string& Filename, const std::string& LogMsg, const TDateTime&);
  void ShowFileLog(const std::string& Filename, const std::string& LogMsg, const TDateTime&);
  bool IsProcessRunning(const std::string& name) const;
  void KillProcesses(const std::string& name) const;

  // The run's long-standing fields keep their own names (ExcDirectory,
  // http_Down, BNeedUpdate, fSaveErrorLog, DownloadList_); the others follow
  // the naming rule of the README.
  std::string ExcDirectory;
  UpdateSettings settings_;
  std::vector<std::string> neverFetch_;
  UpdateView& view_;
  TUpdateLink http_Down;
  bool BNeedUpdate = false;
  bool verified_ = false;
  bool cancelled_ = false;
  int refused_ = 0;  // entries refused by the comparison
  std::unique_ptr<TSaveErrorLog> fSaveErrorLog;
  std::vector<std::unique_ptr<TFileInfo>> DownloadList_;
  bool finished_ = false;
  int exitCode_ = 0;
  int hostStart_ = -1;
};

}  // namespace tidewell
