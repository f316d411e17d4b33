#include "platform/base/staged_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "platform/base/fault_env.h"

namespace plat {
namespace {

std::string UniqueSuffix() {
  static std::atomic<unsigned> counter{0};
  auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  char buf[64];
  std::snprintf(buf, sizeof buf, ".tmp-%ld-%u-%llx", static_cast<long>(getpid()),
                counter.fetch_add(1), static_cast<unsigned long long>(ticks) & 0xFFFFFFull);
  return buf;
}

bool AllOf(std::string_view s, bool hex) {
  if (s.empty()) return false;
  for (char c : s) {
    const bool digit = c >= '0' && c <= '9';
    if (!digit && !(hex && c >= 'a' && c <= 'f')) return false;
  }
  return true;
}

// The target name of a staged file name as UniqueSuffix makes it, or empty.
std::string_view StagedTarget(std::string_view name) {
  const std::size_t at = name.rfind(".tmp-");
  if (at == std::string_view::npos || at == 0) return {};
  std::string_view rest = name.substr(at + 5);
  const std::size_t a = rest.find('-');
  if (a == std::string_view::npos) return {};
  const std::size_t b = rest.find('-', a + 1);
  if (b == std::string_view::npos) return {};
  if (!AllOf(rest.substr(0, a), false) || !AllOf(rest.substr(a + 1, b - a - 1), false) ||
      !AllOf(rest.substr(b + 1), true))
    return {};
  return name.substr(0, at);
}

}  // namespace

std::size_t RemoveStaleStagedFiles(const std::string& folder,
                                   const std::function<bool(std::string_view target)>& ours,
                                   std::chrono::seconds minAge) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return 0;
  const int dfd = dirfd(dir);
  const std::time_t now = std::time(nullptr);
  std::size_t removed = 0;
  while (const dirent* e = readdir(dir)) {
    const std::string_view name = e->d_name;
    const std::string_view target = StagedTarget(name);
    if (target.empty() || !ours(target)) continue;
    struct stat st;
    if (fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) continue;
    if (now - st.st_mtime < static_cast<std::time_t>(minAge.count())) continue;
    if (unlinkat(dfd, e->d_name, 0) == 0) ++removed;
  }
  closedir(dir);
  return removed;
}

StagedFile::~StagedFile() { Discard(); }

bool StagedFile::Open(const std::string& target, int createMode) {
  Discard();
  target_ = target;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_ = target + UniqueSuffix();
    fd_ = env::Open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    static_cast<mode_t>(createMode & 07777));
    if (fd_ >= 0) return true;
    if (errno != EEXIST) break;
  }
  temp_.clear();
  return false;
}

bool StagedFile::Write(std::string_view bytes) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  while (!bytes.empty()) {
    const ssize_t n = env::Write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    written_ += static_cast<std::uint64_t>(n);
  }
  return true;
}

bool StagedFile::Commit(std::optional<int> mode, std::optional<std::int64_t> mtime, bool durable) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  bool ok = !mode || fchmod(fd_, static_cast<mode_t>(*mode & 07777)) == 0;
  if (ok && mtime) {
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(*mtime);
    times[1].tv_nsec = 0;
    ok = futimens(fd_, times) == 0;
  }
  ok = ok && (!durable || env::Fsync(fd_) == 0);
  const int fd = fd_;
  fd_ = -1;
  ok = close(fd) == 0 && ok;
  if (ok && env::Rename(temp_.c_str(), target_.c_str()) == 0) {
    temp_.clear();
    return true;
  }
  Discard();
  return false;
}

void StagedFile::Discard() {
  const int saved = errno;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
  written_ = 0;
  errno = saved;
}

}  // namespace plat
