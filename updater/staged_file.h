// The updater's file moves, on the platform's staged file
// (platform/base/staged_file.h). One owner, one thread; every copy streams
// (64 KiB at a time) and holds no whole file in memory.
#pragma once

#include <string>

#include "platform/base/staged_file.h"

namespace tidewell {

using plat::StagedFile;

// Copies source to target through a staged file, keeping the source's
// modification time; durable: flushed to disk before the rename. False
// (target untouched) on any failure.
bool CopyFileStaged(const std::string& source, const std::string& target, int mode,
                    bool durable = true);

// Gives source the mode, flushes it to disk and renames it over target; when
// the two are on different file systems, copies it beside the target
// (CopyFileStaged) and removes the source. False (target untouched) on any
// failure.
bool MoveFileDurably(const std::string& source, const std::string& target, int mode);

// Flushes the folder's entries (renames into it) to disk; false on failure.
bool SyncFolder(const std::string& path);

// Creates the folder when missing; true when it exists as a folder (a link to
// one is refused).
bool EnsureFolder(const std::string& path);

}  // namespace tidewell
