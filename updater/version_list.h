// The two version lists and the decision which files need updating.
//
// Both lists are INI files with one section per file (keys FileName,
// Directory, ModDateTime "YYYY-MM-DD HH:NN:SS", FileSize; the server's also
// SHA256) read and written with the private-profile functions.
//
// CompareVersions walks the server list's sections in order. An entry named
// in never_fetch (the updater itself) is skipped. An entry is refused, with
// the reason, when its name is not a safe file name (file_names.h), when its
// ModDateTime is not in the fixed form, or, for verified updates, when its
// SHA256 is missing or malformed. Any other entry needs updating when the
// local list has no section named by its FileName, or that section's
// ModDateTime text or FileSize differs, or the installed file is missing.
//
// Plain functions of files; the updater's thread.
#pragma once

#include <cstdint>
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

// Writes the entry's section of the local list; false when a write failed.
bool RecordVersion(const std::string& local_list, const std::string& FileName,
                   const std::string& FileDir, const TDateTime& ModifyDate, std::int32_t FileSize);

// Where an entry of that Directory is installed.
std::string InstalledPath(const std::string& exc_dir, const std::string& directory,
                          const std::string& file_name);

}  // namespace tidewell
