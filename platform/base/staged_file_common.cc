// The parts of StagedFile that are the same on every system: the staged
// file's name, its creation under a name not yet taken, and its writing.
// staged_file.cc and its Windows twin create the file, commit, discard and
// sweep leftovers with the system's calls.
#include "platform/base/staged_file_common.h"

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "platform/base/fault_env.h"
#include "platform/base/staged_file.h"

namespace plat {

namespace staged {
namespace {

long ProcessId() {
#ifdef _WIN32
  return static_cast<long>(_getpid());
#else
  return static_cast<long>(getpid());
#endif
}

bool AllOf(std::string_view s, bool hex) {
  if (s.empty()) return false;
  for (char c : s) {
    const bool digit = c >= '0' && c <= '9';
    if (!digit && !(hex && c >= 'a' && c <= 'f')) return false;
  }
  return true;
}

}  // namespace

std::string Suffix() {
  static std::atomic<unsigned> counter{0};
  auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  char buf[64];
  std::snprintf(buf, sizeof buf, ".tmp-%ld-%u-%llx", ProcessId(), counter.fetch_add(1),
                static_cast<unsigned long long>(ticks) & 0xFFFFFFull);
  return buf;
}

std::string_view TargetOf(std::string_view name) {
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

}  // namespace staged

StagedFile::~StagedFile() { Discard(); }

bool StagedFile::Open(const std::string& target, int createMode) {
  Discard();
  target_ = target;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_ = target + staged::Suffix();
    fd_ = staged::CreateNew(temp_, createMode);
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

}  // namespace plat
