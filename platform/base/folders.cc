/*
 * Finds the private temporary folder, the settings files and the state folder on a POSIX system,
 * and reads and writes whole files. CurrentAppFolders decides between the executable's folder and
 * the XDG folders from the environment and /proc/self/exe; SettingsFile and StateFolder hand that
 * decision to the Pick functions, which look at the disk when the XDG folders apply. The temporary
 * folder and the XDG state folder must pass EnsurePrivateDir before their path is given out.
 * Nothing is cached, so a changed variable takes effect at the next call.
 */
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
  // EEXIST says only that something has the name; the checks on the opened descriptor decide
  // whether it will do.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;  // ELOOP for a link, ENOTDIR for a file
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
  // Compares the set-id and sticky bits too, so 02700 is also reset to 0700.
  if (ok && (st.st_mode & 07777) != 0700) ok = fchmod(fd, 0700) == 0;
  close(fd);
  return ok;
}

std::string OwnExecutable() {
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return std::string();
    // readlink cuts a long path without an error and adds no NUL, so a completely filled buffer
    // may hold only part of it. A 256-byte result is therefore read again with 512 bytes.
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

}  // namespace

// With neither variable set and effective uid 1000 the result is "/tmp/zav-1000". ZAV_TEMP_DIR is
// taken as it is, with no uid added.
std::string TempFolder() {
  std::string path = Env("ZAV_TEMP_DIR");
  if (path.empty()) {
    std::string base = Env("TMPDIR");
    if (base.empty() || base[0] != '/') base = "/tmp";
    path = StripTrailingSlashes(base);
    // A TMPDIR of "/" already ends in the slash; adding another would give "//zav-1000".
    if (path != "/") path += '/';
    path += "zav-" + std::to_string(geteuid());
  }
  // Needed for the override: with a slash at the end, open would follow a link in the last place
  // despite O_NOFOLLOW.
  path = StripTrailingSlashes(path);
  return EnsurePrivateDir(path) ? path : std::string();
}

// An override is returned without checking that the folder exists.
std::string ExeFolder() {
  std::string path = Env("ZAV_EXE_DIR");
  if (!path.empty()) return StripTrailingSlashes(path);
  std::string exe = OwnExecutable();
  return exe.empty() ? std::string() : DirName(exe);
}

namespace {

// Folders that hold the programs of many packages; an executable there has no
// folder of its own to keep files in.
constexpr const char* kSystemBinFolders[] = {
    "/bin",       "/sbin",          "/usr/bin",        "/usr/sbin",
    "/usr/games", "/usr/local/bin", "/usr/local/sbin", "/usr/local/games",
};
// Trees of the system's libraries and helper programs (a folder anywhere below).
constexpr const char* kSystemTrees[] = {"/lib/", "/usr/lib/", "/usr/libexec/", "/usr/local/lib/",
                                        "/usr/local/libexec/"};
// Interpreters that load the components as extensions (name prefixes).
constexpr const char* kInterpreters[] = {"python", "pypy"};

// compare stops at the end of s, so a text shorter than the prefix is simply unequal.
bool StartsWith(const std::string& s, const char* prefix) {
  return s.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// $<var>/zav when var is an absolute path, else $HOME/<fallback>/zav; "" when
// neither is known.
std::string XdgFolder(std::string (*env)(const char*), const char* var, const char* fallback) {
  // With var unset, HOME "/home/u/" and fallback ".config", this gives "/home/u/.config/zav".
  std::string base = env(var);
  if (base.empty() || base[0] != '/') {
    const std::string home = env("HOME");
    if (home.empty() || home[0] != '/') return {};
    base = JoinPath(StripTrailingSlashes(home), fallback);
  }
  return JoinPath(StripTrailingSlashes(base), "zav");
}

// stat follows links, so a link to a regular file counts, while a folder of that name does not.
bool FileExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

AppFolders CurrentAppFolders() {
  if (!Env("ZAV_EXE_DIR").empty()) return AppFolders{true, {}, {}};
  return ResolveAppFolders(OwnExecutable(), &Env);
}

}  // namespace

bool IsSharedExecutable(const std::string& exePath) {
  const std::string folder = DirName(exePath);
  for (const char* f : kSystemBinFolders)
    if (folder == f) return true;
  // The added slash lets "/usr/libexec" itself match its tree and keeps "/usr/library" from
  // matching "/usr/lib/".
  for (const char* t : kSystemTrees)
    if (StartsWith(folder + "/", t)) return true;
  // Without a slash, rfind gives npos and npos + 1 wraps to 0, so the whole path is the name.
  const std::string base = exePath.substr(exePath.rfind('/') + 1);
  for (const char* i : kInterpreters)
    if (StartsWith(base, i)) return true;
  return false;
}

// An unknown executable (empty path) also counts as beside the executable; the callers then get an
// empty folder from ExeFolder unless the override is set.
AppFolders ResolveAppFolders(const std::string& exePath, std::string (*env)(const char*)) {
  AppFolders out;
  if (!env("ZAV_EXE_DIR").empty() || exePath.empty() || !IsSharedExecutable(exePath)) {
    out.besideExe = true;
    return out;
  }
  out.configHome = XdgFolder(env, "XDG_CONFIG_HOME", ".config");
  out.stateHome = XdgFolder(env, "XDG_STATE_HOME", ".local/state");
  return out;
}

bool UsesExeFolder() { return CurrentAppFolders().besideExe; }

// Returns a path, not a promise that the file exists. With no configHome the system file can still
// be chosen, and if that is missing too the result is "".
std::string PickSettingsFile(const AppFolders& f, const std::string& exeFolder,
                             const std::string& systemFolder, const std::string& name) {
  if (f.besideExe) return exeFolder.empty() ? std::string() : JoinPath(exeFolder, name);
  const std::string user = f.configHome.empty() ? std::string() : JoinPath(f.configHome, name);
  if (!user.empty() && FileExists(user)) return user;
  const std::string system = JoinPath(systemFolder, name);
  if (FileExists(system)) return system;
  return user;
}

std::string SettingsFile(const std::string& name) {
  const AppFolders f = CurrentAppFolders();
  return PickSettingsFile(f, f.besideExe ? ExeFolder() : std::string(), "/etc/zav", name);
}

std::string StateFolder() {
  const AppFolders f = CurrentAppFolders();
  return PickStateFolder(f, f.besideExe ? ExeFolder() : std::string());
}

std::string PickStateFolder(const AppFolders& f, const std::string& exeFolder) {
  if (f.besideExe) return exeFolder;
  if (f.stateHome.empty()) return {};
  // The parents (~/.local/state itself) may be missing on a fresh account.
  const std::string parent = DirName(f.stateHome);
  // Makes each parent from the top down: for "/home/u/.local/state" it tries "/home", "/home/u",
  // "/home/u/.local" and the whole. Results are ignored, since existing folders fail with EEXIST
  // and a real failure shows up in EnsurePrivateDir below. Starting at 1 skips the leading slash.
  for (std::size_t i = 1; i <= parent.size(); ++i)
    if (i == parent.size() || parent[i] == '/') mkdir(parent.substr(0, i).c_str(), 0700);
  return EnsurePrivateDir(f.stateHome) ? f.stateHome : std::string();
}

const char* FileLookupHelp() {
  return "Settings files and logs: beside the program when ZAV_EXE_DIR is set or the\n"
         "program runs from a folder of its own; for a program in a system folder\n"
         "(/usr/bin, ...) or an interpreter, settings from $XDG_CONFIG_HOME/zav/\n"
         "(~/.config/zav/), else /etc/zav/, and logs and state in\n"
         "$XDG_STATE_HOME/zav/ (~/.local/state/zav/).\n";
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  std::string out = folder;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  std::size_t skip = 0;
  while (skip < name.size() && name[skip] == '/') ++skip;
  // The loop above leaves at least one character, so "/" stays "/" and gets no second slash.
  if (out.back() != '/') out += '/';
  out.append(name, skip, std::string::npos);
  return out;
}

bool WriteFileAtomic(const std::string& path, const std::string& data, int mode) {
  // A path ending in a slash can only name a folder, so it is refused before a temporary file is
  // made.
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
    // A read may return less than the buffer holds; only 0 means the end of the file.
    ssize_t n = env::Read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      // A signal interrupted the read before any data came, so the same read is tried again.
      if (errno == EINTR) continue;
      // Drops the part already read, so that a caller cannot take half a file for the whole.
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
