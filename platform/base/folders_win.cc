// The folders of folders.h on Windows: a host installs itself in a folder of
// its own, so settings, logs and state are always kept beside the executable.
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdlib>

#include "platform/base/fault_env.h"
#include "platform/base/folders.h"
#include "platform/base/staged_file.h"
#include "platform/base/wintypes.h"

namespace plat {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string(v) : std::string();
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

std::string StripTrailingSeparators(std::string path) {
  // "C:\" and "\" keep theirs.
  while (path.size() > 1 && IsSeparator(path.back()) && !(path.size() == 3 && path[1] == ':'))
    path.pop_back();
  return path;
}

// The root keeps its separator: "C:\app.exe" gives "C:\", since "C:" alone would mean the current
// folder of that drive. "C:\app\x.exe" gives "C:\app".
std::string DirName(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);
  return path.substr(0, slash);
}

// A real folder (not a link or junction) that exists or was just made. The
// user's temporary folder and its children are private to the user by the
// system's default rights.
bool EnsurePrivateDir(const std::string& path) {
  // ERROR_ALREADY_EXISTS is also reported when a file has the name, so the attributes below have
  // the last word.
  if (!CreateDirectoryA(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    return false;
  // The attributes are those of the link itself, not of its target, which is what makes the
  // reparse point test work.
  const DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) &&
         !(a & FILE_ATTRIBUTE_REPARSE_POINT);
}

std::string OwnExecutable() {
  std::string buf(MAX_PATH, '\0');
  for (;;) {
    const DWORD n = GetModuleFileNameA(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::string();
    // A path that does not fit is cut and the buffer size returned, so only a smaller count means
    // the whole path was stored.
    if (n < buf.size()) {
      buf.resize(n);
      return buf;
    }
    // Ends the doubling: from MAX_PATH (260) the sizes run 520, 1040 and so on to 33280, the first
    // above the limit, and a path that does not fit there counts as unknown.
    if (buf.size() >= 32768) return std::string();
    buf.resize(buf.size() * 2);
  }
}

void CloseKeepErrno(int fd) {
  const int saved = errno;
  _close(fd);
  errno = saved;
}

}  // namespace

std::string TempFolder() {
  std::string path = Env("ZAV_TEMP_DIR");
  if (path.empty()) {
    char base[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathA(sizeof base, base);
    // n leaves out the NUL, so up to MAX_PATH characters fit in the buffer of MAX_PATH + 1. A
    // larger n is the size that would have been needed, and base then holds no usable path.
    if (n == 0 || n > MAX_PATH) return std::string();
    // GetTempPathA returns a path ending in a backslash; JoinPath keeps it from being doubled.
    path = JoinPath(base, "zav");
  }
  path = StripTrailingSeparators(path);
  return EnsurePrivateDir(path) ? path : std::string();
}

// An override is not checked for existence, and "" means the executable's path could not be read.
std::string ExeFolder() {
  const std::string path = Env("ZAV_EXE_DIR");
  if (!path.empty()) return StripTrailingSeparators(path);
  const std::string exe = OwnExecutable();
  return exe.empty() ? std::string() : DirName(exe);
}

// No Windows path counts as shared, in line with ResolveAppFolders, which sets besideExe for all
// input.
bool IsSharedExecutable(const std::string&) { return false; }

AppFolders ResolveAppFolders(const std::string&, std::string (*)(const char*)) {
  AppFolders out;
  out.besideExe = true;
  return out;
}

bool UsesExeFolder() { return true; }

// The folders and the system folder are ignored, and the file is not looked for: the path comes
// back whether or not it exists.
std::string PickSettingsFile(const AppFolders&, const std::string& exeFolder, const std::string&,
                             const std::string& name) {
  return exeFolder.empty() ? std::string() : JoinPath(exeFolder, name);
}

// Neither creates nor checks the folder, unlike the XDG branch on other systems.
std::string PickStateFolder(const AppFolders&, const std::string& exeFolder) { return exeFolder; }

std::string SettingsFile(const std::string& name) {
  return PickSettingsFile(AppFolders{true, {}, {}}, ExeFolder(), std::string(), name);
}

std::string StateFolder() { return ExeFolder(); }

const char* FileLookupHelp() {
  return "Settings files and logs: beside the program (ZAV_EXE_DIR, when set, names\n"
         "another folder).\n";
}

// Accepts both separators but adds a backslash, so "C:/a/" and "/b" give "C:/a\b"; separators
// inside the folder stay as they are.
std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  std::string out = StripTrailingSeparators(folder);
  std::size_t skip = 0;
  while (skip < name.size() && IsSeparator(name[skip])) ++skip;
  if (!IsSeparator(out.back())) out += '\\';
  out.append(name, skip, std::string::npos);
  return out;
}

bool WriteFileAtomic(const std::string& path, const std::string& data, int mode) {
  if (path.empty() || IsSeparator(path.back())) {
    errno = EISDIR;
    return false;
  }
  // The rename of Commit is written through to disk before it returns.
  StagedFile file;
  // Each step runs only when the one before succeeded, so a failed write is never committed.
  return file.Open(path) && file.Write(data) && file.Commit(mode);
}

bool ReadFile(const std::string& path, std::string& data) {
  data.clear();
  const int fd = env::Open(path.c_str(), _O_RDONLY);
  if (fd < 0) return false;
  char buf[65536];
  for (;;) {
    // The count may be smaller than the buffer; reading goes on until 0 marks the end.
    const ssize_t n = env::Read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      // Without this a failed read would hand back the part that had arrived.
      data.clear();
      CloseKeepErrno(fd);
      return false;
    }
    data.append(buf, static_cast<std::size_t>(n));
  }
  _close(fd);
  return true;
}

}  // namespace plat
