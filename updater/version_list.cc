#include "updater/version_list.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "platform/base/folders.h"
#include "platform/base/ini.h"
#include "platform/base/ini_text.h"
#include "updater/file_names.h"
#include "updater/signing.h"
#include "updater/staged_file.h"

namespace tidewell {

std::string InstalledPath(const std::string& exc_dir, const std::string& directory,
                          const std::string& file_name) {
  return directory == "Excute" ? exc_dir + "/" + file_name : exc_dir + "/Config/" + file_name;
}

Comparison CompareVersions(const std::string& server_list, const std::string& local_list,
                           const std::string& exc_dir, const std::vector<std::string>& never_fetch,
                           bool verified) {
  Comparison out;
  const auto local_sections = plat::IniSectionNames(local_list);
  for (const std::string& section : plat::IniSectionNames(server_list)) {
    ServerEntry e;
    e.FileName = plat::IniRead(server_list, section, "FileName", "");
    e.Directory = plat::IniRead(server_list, section, "Directory", "");
    e.ModDateTime = plat::IniRead(server_list, section, "ModDateTime", "");
    e.FileSize = plat::IniReadInt(server_list, section, "FileSize", 0);
    e.Sha256 = plat::IniRead(server_list, section, "SHA256", "");
    if (std::find(never_fetch.begin(), never_fetch.end(), e.FileName) != never_fetch.end()) {
      continue;
    }
    if (!IsSafeFileName(e.FileName)) {
      out.refused.push_back({e.FileName, "refused: the name is not a plain file name"});
      continue;
    }
    auto when = ParseModDateTime(e.ModDateTime);
    if (!when) {
      out.refused.push_back({e.FileName, "refused: ModDateTime is not YYYY-MM-DD HH:NN:SS"});
      continue;
    }
    e.ModifyDate = *when;
    if (verified && !IsSha256Hex(e.Sha256)) {
      out.refused.push_back({e.FileName, "refused: no SHA256 in the signed list"});
      continue;
    }
    if (!verified) e.Sha256.clear();

    bool listed = false;
    for (const auto& s : local_sections) {
      // Section names compare without regard to case, as the INI functions do.
      listed |= s.size() == e.FileName.size() &&
                std::equal(s.begin(), s.end(), e.FileName.begin(), [](char a, char b) {
                  return std::tolower(static_cast<unsigned char>(a)) ==
                         std::tolower(static_cast<unsigned char>(b));
                });
    }
    struct stat st;
    const bool present = stat(InstalledPath(exc_dir, e.Directory, e.FileName).c_str(), &st) == 0;
    const bool changed =
        !listed || plat::IniRead(local_list, e.FileName, "ModDateTime", "") != e.ModDateTime ||
        plat::IniReadInt(local_list, e.FileName, "FileSize", 0) != e.FileSize || !present;
    if (changed) out.downloads.push_back(std::move(e));
  }
  return out;
}

bool RecordVersion(const std::string& local_list, const std::string& FileName,
                   const std::string& FileDir, const TDateTime& ModifyDate, std::int32_t FileSize) {
  // One section, one replacement of the file: the four keys of an entry are
  // never half-written.
  if (FileName.empty() || FileName.find_first_of("]\r\n") != std::string::npos ||
      FileDir.find_first_of("\r\n") != std::string::npos) {
    return false;
  }
  std::string text;
  struct stat st;
  if (!plat::ReadFile(local_list, text) && stat(local_list.c_str(), &st) == 0) return false;
  const std::pair<const char*, std::string> keys[] = {
      {"FileName", FileName},
      {"Directory", FileDir},
      {"ModDateTime", FormatModDateTime(ModifyDate)},
      {"FileSize", std::to_string(FileSize)}};
  bool changed = false;
  for (const auto& [key, value] : keys) {
    if (auto next = plat::ini::SetValue(text, FileName, key, value)) {
      text = std::move(*next);
      changed = true;
    }
  }
  if (!changed) return true;
  // Beside, then renamed; not flushed: a record lost to a crash only makes the
  // next run fetch that file again.
  StagedFile out;
  return out.Open(local_list) && out.Write(text) &&
         out.Commit(0644, std::nullopt, /*durable=*/false);
}

}  // namespace tidewell
