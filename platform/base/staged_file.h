// A file written beside its final path and renamed over it when complete, so
// that readers see either the old whole file or the new whole one.
//
// Open() creates a new, uniquely named file next to the target (O_EXCL,
// O_NOFOLLOW: nothing is followed or overwritten) with createMode (the umask
// applies). Commit() gives it the mode asked for (exactly; none keeps the
// created one) and, when given, a modification time, flushes it to disk
// (durable) and renames it over the target; a link at the target is
// replaced, not followed. A staged file that is not committed is removed by
// Discard or the destructor.
//
// A process killed between Open and Commit leaves its staged file behind;
// RemoveStaleStagedFiles clears such leftovers at start-up.
//
// On failure every member leaves errno as the failing call set it. One owner,
// one thread; nothing is held in memory beyond what Write is given.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace plat {

class StagedFile {
 public:
  StagedFile() = default;
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  bool Open(const std::string& target, int createMode = 0600);
  bool Write(std::string_view bytes);
  // mtime: Unix seconds; none keeps the time of writing. durable: flush the
  // bytes to disk before the rename.
  bool Commit(std::optional<int> mode, std::optional<std::int64_t> mtime = std::nullopt,
              bool durable = true);
  void Discard();

  bool is_open() const { return fd_ >= 0; }
  std::uint64_t written() const { return written_; }

 private:
  std::string target_, temp_;
  int fd_ = -1;
  std::uint64_t written_ = 0;
};

// Removes from folder the staged files that StagedFile::Open names
// ("<target>.tmp-<pid>-<n>-<hex>") whose target name `ours` accepts, that are
// regular files of this user (links and anything else stay) and that have not
// changed for at least minAge by the real clock, so that no live writer can
// still own them. Returns how many were removed.
std::size_t RemoveStaleStagedFiles(const std::string& folder,
                                   const std::function<bool(std::string_view target)>& ours,
                                   std::chrono::seconds minAge);

}  // namespace plat
