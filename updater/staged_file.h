// A file written beside its final path and renamed over it when complete.
//
// Open() creates a new, unique file next to the target (O_EXCL, mode 0600;
// nothing is followed or overwritten). Commit() sets the mode and, when
// given, the modification time, flushes to disk and renames the file over the
// target, so that readers see either the old whole file or the new whole one.
// A staged file that is not committed is removed by the destructor.
//
// One owner, one thread. The helpers below stream (64 KiB at a time); none
// holds a whole file in memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tidewell {

class StagedFile {
 public:
  StagedFile() = default;
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  bool Open(const std::string& target);
  bool Write(std::string_view bytes);
  // mtime: Unix seconds; none keeps the time of writing. durable: flush the
  // bytes to disk before the rename (for files that must survive a crash
  // whole; files of the work folder are checked again before use).
  bool Commit(int mode, std::optional<std::int64_t> mtime = std::nullopt, bool durable = true);
  void Discard();

  std::uint64_t written() const { return written_; }

 private:
  std::string target_, temp_;
  int fd_ = -1;
  std::uint64_t written_ = 0;
};

// Copies source to target through a staged file, durably, keeping the
// source's modification time. False (target untouched) on any failure.
bool CopyFileStaged(const std::string& source, const std::string& target, int mode);

// Gives source the mode, flushes it to disk and renames it over target; when
// the two are on different file systems, copies it beside the target
// (CopyFileStaged) and removes the source. False (target untouched) on any
// failure.
bool MoveFileDurably(const std::string& source, const std::string& target, int mode);

// Creates the folder when missing; true when it exists as a folder (a link to
// one is refused).
bool EnsureFolder(const std::string& path);

}  // namespace tidewell
