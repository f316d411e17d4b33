// The folders the components keep their files in, and whole-file I/O.
//
// TempFolder: the user's private temporary folder. ZAV_TEMP_DIR overrides it;
// otherwise $TMPDIR (when it is an absolute path, else /tmp) + "/zav-<uid>"
// with the effective uid. The last component is created with mode 0700 when
// missing (its parent must exist); an existing one must be a real directory
// (not a link) owned by the user, and is made 0700 if it was wider. A folder
// that fails these checks gives "" — callers then write nothing there.
// ExeFolder: the folder of the host process's executable (/proc/self/exe), or
// ZAV_EXE_DIR when set, so that tests and installations can point each process
// at its own folder.
// Both are returned without a trailing '/'; an empty text means failure. Both
// read the environment at each call.
//
// All functions may be called from any thread. On failure WriteFileAtomic and
// ReadFile leave errno as the failing call set it.
#pragma once

#include <string>

namespace plat {

std::string TempFolder();
std::string ExeFolder();

// Where settings files are read and logs and state are kept.
//
// Beside the executable (ExeFolder) when ZAV_EXE_DIR is set or when the
// executable lives in a folder of its own installation (/opt/app, a build
// tree): the components' hosts install themselves that way. When the
// executable is in a system folder (/usr/bin, /usr/lib/..., /usr/local/bin,
// ...) or is an interpreter (python3, ...), the XDG folders instead:
//   settings  $XDG_CONFIG_HOME/zav/<name> (default ~/.config/zav/<name>) when
//             that file exists, else /etc/zav/<name> when that one exists,
//             else the first (a file the user may create)
//   state     $XDG_STATE_HOME/zav (default ~/.local/state/zav), created with
//             mode 0700 when missing (logs, version lists, work folders)
// XDG variables that are not absolute paths are ignored, as the XDG rules say.
// SettingsFile and StateFolder give "" when no folder can be found (no
// executable folder, or no HOME for the XDG defaults).
std::string SettingsFile(const std::string& name);
std::string StateFolder();
// True when the two above use the executable's folder.
bool UsesExeFolder();

// The rule above for a given executable path and environment, for tests.
// env returns "" for a variable that is not set.
struct AppFolders {
  bool besideExe = false;
  std::string configHome;  // $XDG_CONFIG_HOME/zav (empty when besideExe)
  std::string stateHome;   // $XDG_STATE_HOME/zav (empty when besideExe)
};
AppFolders ResolveAppFolders(const std::string& exePath, std::string (*env)(const char* name));
// True for a system folder or an interpreter's executable (see above).
bool IsSharedExecutable(const std::string& exePath);
// StateFolder's choice for the given folders (creating the XDG one).
std::string PickStateFolder(const AppFolders& folders, const std::string& exeFolder);
// SettingsFile's choice for the given folders (systemFolder: "/etc/zav").
std::string PickSettingsFile(const AppFolders& folders, const std::string& exeFolder,
                             const std::string& systemFolder, const std::string& name);

// The lookup order above in a few lines, for the programs' --help.
const char* FileLookupHelp();

// Joins a folder and a name with exactly one '/' between them (an empty folder
// gives the name). This is not a sanitiser: ".." in name is kept.
std::string JoinPath(const std::string& folder, const std::string& name);

// Writes data to path atomically: a new file beside it (same folder, unique
// name, O_EXCL), written, given `mode`, flushed to disk, then renamed over the
// path. Returns false (and leaves any old file in place, and no temporary file
// behind) on failure. A symbolic link at path is replaced, not followed.
bool WriteFileAtomic(const std::string& path, const std::string& data, int mode = 0600);

// Reads the whole file. On failure returns false and leaves data empty.
bool ReadFile(const std::string& path, std::string& data);

}  // namespace plat
