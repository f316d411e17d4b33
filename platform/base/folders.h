// The folders the components keep their files in.
//
// TempFolder: the user's private temporary folder. ZAV_TEMP_DIR overrides it;
// otherwise $TMPDIR (or /tmp) + "/zav-<uid>". It is created with mode 0700 when
// missing; an existing one must be a real directory (not a link) owned by the
// user, and is made 0700 if it was not.
// ExeFolder: the folder of the host process's executable (/proc/self/exe), or
// ZAV_EXE_DIR when set, so that tests and installations can point each process
// at its own folder.
// Both are returned without a trailing '/'; an empty text means failure.
#pragma once

#include <string>

namespace plat {

std::string TempFolder();
std::string ExeFolder();

// Joins a folder and a name with '/'.
std::string JoinPath(const std::string& folder, const std::string& name);

// Writes data to path atomically: a file beside it, flushed, then renamed over
// it. Returns false (and leaves any old file in place) on failure.
bool WriteFileAtomic(const std::string& path, const std::string& data, int mode = 0600);
bool ReadFile(const std::string& path, std::string& data);

}  // namespace plat
