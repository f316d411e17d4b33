// StagedFile on Windows: the staged file is created new (CREATE_NEW through
// the C runtime's _O_EXCL), flushed with FlushFileBuffers and moved over the
// target with MoveFileExA(MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH).
// File modes have no meaning here: the file takes the folder's rights.
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "platform/base/fault_env.h"
#include "platform/base/staged_file.h"
#include "platform/base/wintypes.h"

namespace plat {
namespace {

std::string UniqueSuffix() {
  static std::atomic<unsigned> counter{0};
  auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  char buf[64];
  std::snprintf(buf, sizeof buf, ".tmp-%ld-%u-%llx", static_cast<long>(_getpid()),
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

long long UnixSecondsOf(const FILETIME& ft) {
  const long long ticks =
      (static_cast<long long>(ft.dwHighDateTime) << 32) | static_cast<long long>(ft.dwLowDateTime);
  return (ticks - 116444736000000000LL) / 10000000LL;
}

FILETIME FileTimeOf(std::int64_t unixSeconds) {
  const long long ticks = static_cast<long long>(unixSeconds) * 10000000LL + 116444736000000000LL;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFLL);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return ft;
}

}  // namespace

std::size_t RemoveStaleStagedFiles(const std::string& folder,
                                   const std::function<bool(std::string_view target)>& ours,
                                   std::chrono::seconds minAge) {
  WIN32_FIND_DATAA found;
  const std::string prefix = folder.empty() ? std::string() : folder + "\\";
  HANDLE h = FindFirstFileA((prefix + "*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return 0;
  const long long now = static_cast<long long>(std::time(nullptr));
  std::size_t removed = 0;
  do {
    const std::string_view name = found.cFileName;
    const std::string_view target = StagedTarget(name);
    if (target.empty() || !ours(target)) continue;
    if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
      continue;
    if (now - UnixSecondsOf(found.ftLastWriteTime) < minAge.count()) continue;
    if (DeleteFileA((prefix + found.cFileName).c_str())) ++removed;
  } while (FindNextFileA(h, &found));
  FindClose(h);
  return removed;
}

StagedFile::~StagedFile() { Discard(); }

bool StagedFile::Open(const std::string& target, int) {
  Discard();
  target_ = target;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_ = target + UniqueSuffix();
    fd_ = env::Open(temp_.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL, _S_IREAD | _S_IWRITE);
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

bool StagedFile::Commit(std::optional<int>, std::optional<std::int64_t> mtime, bool durable) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  bool ok = true;
  if (mtime) {
    const FILETIME ft = FileTimeOf(*mtime);
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
    ok = h != INVALID_HANDLE_VALUE && SetFileTime(h, nullptr, nullptr, &ft);
    if (!ok) errno = EIO;
  }
  ok = ok && (!durable || env::Fsync(fd_) == 0);
  const int fd = fd_;
  fd_ = -1;
  ok = _close(fd) == 0 && ok;
  if (ok && env::Rename(temp_.c_str(), target_.c_str()) == 0) {
    temp_.clear();
    return true;
  }
  Discard();
  return false;
}

void StagedFile::Discard() {
  const int saved = errno;
  if (fd_ >= 0) _close(fd_);
  fd_ = -1;
  if (!temp_.empty()) DeleteFileA(temp_.c_str());
  temp_.clear();
  written_ = 0;
  errno = saved;
}

}  // namespace plat
