// The updater's file moves, on the platform's staged file
// (platform/base/staged_file.h). One owner, one thread; every copy streams
// (64 KiB at a time) and holds no whole file in memory.
#pragma once

#include <string>

#include "platform/base/staged_file.h"

namespace tidewell {

using plat::StagedFile;

// Copies source to target through a staged file, durably, keeping the
// source's modification time. False (target untouched) on any failure.
bool CopyFileStaged(const std::string& source, const std::string& target, int mode);

// Gives source the mode, flushes it to disk and renames it over target; when
// the two are on different file systems, copies it beside the target
// (CopyFileStaged) and removes the source. False (target untouched) on any
// failure.
bool MoveFileDurably(const std::string& source, const std::string& target, int mode);

// Creates the folder when missing; true when it exists as a folder (a link to
// one is refused).
bool EnsureFolder(const std::string& path);

}  // namespace tidewell
