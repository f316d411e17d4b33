// The two version lists and the decision which files need updating.
//
// Both lists are INI files with one section per file (keys FileName,
// Directory, ModDateTime "YYYY-MM-DD HH:NN:SS", FileSize; the server's also
// SHA256) read and written with the private-profile functions.
//
// Each list is read once (IniIndex), so the comparison takes time in
// proportion to the lists' sizes. CompareVersions walks the server list's
// sections in order. The release section (release_list.h; a section of that
// name without FileName) is no file and is skipped, as is an entry named in
// never_fetch (the updater itself). An entry is refused, with the reason, when
// its name is not a safe file name (file_names.h) or is the release section's
// name, when its ModDateTime is not in the fixed form, or, for verified
// updates, when its SHA256 is missing or malformed. Any other entry needs
// updating when the local list has no section named by its FileName, or that
// section's ModDateTime text or FileSize differs, or the installed file is
// missing.
//
// The local list keeps, besides one section per installed file, the release
// section of the newest signed list the installation took: its Serial and the
// SHA256 of that list's bytes.
//
// Plain functions of files; the updater's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "updater/date_time.h"

namespace tidewell {

struct ServerEntry {
  std::string FileName, Directory, ModDateTime, Sha256;
  std::int32_t FileSize = 0;
  TDateTime ModifyDate;
};

struct Refusal {
  std::string FileName;
  std::string reason;
};

struct Comparison {
  std::vector<ServerEntry> downloads;
  std::vector<Refusal> refused;
};

Comparison CompareVersions(const std::string& server_list, const std::string& local_list,
                           const std::string& exc_dir, const std::vector<std::string>& never_fetch,
                           bool verified);

struct VersionRecord {
  std::string FileName, FileDir;
  TDateTime ModifyDate;
  std::int32_t FileSize = 0;
};

struct AppliedRelease {
  std::uint64_t serial = 0;
  std::string sha256;  // of the list's bytes
};

// The release the installation took last; nullopt when it has none.
std::optional<AppliedRelease> ReadAppliedRelease(const std::string& local_list);

// Writes the records' sections (and, when given, the release section) into
// the local list in one replacement of the file, flushed to disk; false when
// it could not be written (the list is then as it was). Nothing to change
// writes nothing.
bool RecordVersions(const std::string& local_list, const std::vector<VersionRecord>& records,
                    const std::optional<AppliedRelease>& release = std::nullopt);

// Where an entry of that Directory is installed.
std::string InstalledPath(const std::string& exc_dir, const std::string& directory,
                          const std::string& file_name);

}  // namespace tidewell
