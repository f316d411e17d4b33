// The server list of a release folder, as the release step writes it.
//
// The list starts with its release section:
//
//   [Release]
//   Serial=<decimal, one more with every release>
//   Expires=<YYYY-MM-DD HH:MM:SS, UTC>
//
// signed with the rest, so that an older or outdated list cannot be passed
// off as the current one. Files at the top of the folder are "Excute", files
// in its Config/ folder "Config"; other folders, links and special files are
// left out, and so are the list and its signature themselves. Each file gets
// a section named by it with FileName, Directory, ModDateTime (the file's time
// under the updater's rule, see date_time.h), FileSize and SHA256, in name
// order, with CR LF line ends. A file the list cannot describe (larger than
// 2 GiB, a name that is no plain file name, holds ']' or is "Release") fails
// the whole list.
//
// Plain functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "updater/date_time.h"
#include "updater/ini_index.h"

namespace tidewell {

inline constexpr char kServerListName[] = "VersionInfo.Ini";
inline constexpr char kSignatureName[] = "VersionInfo.Ini.sig";

inline constexpr char kReleaseSection[] = "Release";

struct ReleaseSection {
  std::uint64_t serial = 0;
  TDateTime expires;  // UTC
};

// The release section of a list; nullopt, with the reason in why, when it is
// missing or its Serial (decimal digits only) or Expires cannot be read.
std::optional<ReleaseSection> ReadReleaseSection(const IniIndex& list, std::string& why);

// A section named like the release section (names compare without regard to
// case): no file may be listed under it.
bool IsReleaseSectionName(std::string_view name);

struct ReleaseList {
  bool ok = false;
  std::string text;   // the list's bytes
  std::string error;  // why it failed
  int files = 0;
};

ReleaseList MakeReleaseList(const std::string& release_dir, const ReleaseSection& release);

struct ReleaseOptions {
  // None: one more than the serial of the list already in the folder, else 1.
  std::optional<std::uint64_t> serial;
  int valid_days = 30;  // Expires: this many days from now (the clock seam)
};

// Writes VersionInfo.Ini and VersionInfo.Ini.sig into the folder (each staged
// and renamed). False with the reason in error on failure.
bool WriteSignedRelease(const std::string& release_dir, const std::string& private_pem,
                        std::string& error, int* files = nullptr,
                        const ReleaseOptions& options = {});

}  // namespace tidewell
