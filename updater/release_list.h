// The server list of a release folder, as the release step writes it.
//
// Files at the top of the folder are "Excute", files in its Config/ folder
// "Config"; other folders, links and special files are left out, and so are
// the list and its signature themselves. Each file gets a section named by
// it with FileName, Directory, ModDateTime (the file's time under the
// updater's rule, see date_time.h), FileSize and SHA256, in name order, with
// CR LF line ends. A file the list cannot describe (larger than 2 GiB, or a
// name that is no plain file name or holds ']') fails the whole list.
//
// Plain functions; any thread.
#pragma once

#include <string>

namespace tidewell {

inline constexpr char kServerListName[] = "VersionInfo.Ini";
inline constexpr char kSignatureName[] = "VersionInfo.Ini.sig";

struct ReleaseList {
  bool ok = false;
  std::string text;   // the list's bytes
  std::string error;  // why it failed
  int files = 0;
};

ReleaseList MakeReleaseList(const std::string& release_dir);

// Writes VersionInfo.Ini and VersionInfo.Ini.sig into the folder (each staged
// and renamed). False with the reason in error on failure.
bool WriteSignedRelease(const std::string& release_dir, const std::string& private_pem,
                        std::string& error, int* files = nullptr);

}  // namespace tidewell
