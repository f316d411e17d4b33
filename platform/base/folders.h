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
