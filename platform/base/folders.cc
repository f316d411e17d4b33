#include "platform/base/folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/base/fault_env.h"
#include "platform/base/staged_file.h"

namespace plat {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string(v) : std::string();
}

std::string StripTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string DirName(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Closes a descriptor without disturbing errno.
void CloseKeepErrno(int fd) {
  int saved = errno;
  close(fd);
  errno = saved;
}

// Makes sure `path` is a private directory of this user: created 0700 when
// missing, refused when it is a link, not a directory or someone else's,
// narrowed to 0700 when wider. Works on the opened directory so that nothing
// can be swapped in between the checks.
bool EnsurePrivateDir(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;  // ELOOP for a link, ENOTDIR for a file
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
  if (ok && (st.st_mode & 07777) != 0700) ok = fchmod(fd, 0700) == 0;
  close(fd);
  return ok;
}

}  // namespace

std::string TempFolder() {
  std::string path = Env("ZAV_TEMP_DIR");
  if (path.empty()) {
    std::string base = Env("TMPDIR");
    if (base.empty() || base[0] != '/') base = "/tmp";
    path = StripTrailingSlashes(base);
    if (path != "/") path += '/';
    path += "zav-" + std::to_string(geteuid());
  }
  path = StripTrailingSlashes(path);
  return EnsurePrivateDir(path) ? path : std::string();
}

std::string ExeFolder() {
  std::string path = Env("ZAV_EXE_DIR");
  if (!path.empty()) return StripTrailingSlashes(path);
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return std::string();
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      break;
    }
    buf.resize(buf.size() * 2);
  }
  return DirName(buf);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  std::string out = folder;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  std::size_t skip = 0;
  while (skip < name.size() && name[skip] == '/') ++skip;
  if (out.back() != '/') out += '/';
  out.append(name, skip, std::string::npos);
  return out;
}

bool WriteFileAtomic(const std::string& path, const std::string& data, int mode) {
  if (path.empty() || path.back() == '/') {
    errno = EISDIR;
    return false;
  }
  StagedFile file;
  if (!file.Open(path) || !file.Write(data) || !file.Commit(mode)) return false;
  // Make the rename itself durable; a failure here no longer loses data.
  int dir = open(DirName(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

bool ReadFile(const std::string& path, std::string& data) {
  data.clear();
  int fd = env::Open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[65536];
  for (;;) {
    ssize_t n = env::Read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      data.clear();
      CloseKeepErrno(fd);
      return false;
    }
    data.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  return true;
}

}  // namespace plat
