/*
 * Decides which files of the server's list must be downloaded and keeps the local list of what is
 * installed. CompareVersions reads both lists and sorts the server's entries into downloads and
 * refusals; RecordVersions later writes the applied files and the release into the local list
 * through ApplyEdits, which changes the affected lines and keeps the rest. The two meet in the
 * format: a record is a section named after the file, and its date and size must read back exactly
 * as the next comparison expects them. The [Release] section shares that file, so no file may bear
 * its name.
 */
#include "updater/version_list.h"

#include <sys/stat.h>

#include <algorithm>
#include <unordered_map>

#include "platform/base/folders.h"
#include "platform/base/ini_text.h"
#include "updater/file_names.h"
#include "updater/ini_index.h"
#include "updater/release_list.h"
#include "updater/signing.h"
#include "updater/staged_file.h"

namespace tidewell {

// "Excute" is the lists' own spelling and must match exactly; another value, even an empty one,
// means the Config folder. The text from the list never becomes part of the path itself.
std::string InstalledPath(const std::string& exc_dir, const std::string& directory,
                          const std::string& file_name) {
  return directory == "Excute" ? exc_dir + "/" + file_name : exc_dir + "/Config/" + file_name;
}

// Walks the server's sections, so a file that just the local list knows is left alone. An entry is
// skipped, refused with a reason, downloaded, or dropped as unchanged; one refusal does not stop
// the others.
Comparison CompareVersions(const std::string& server_list, const std::string& local_list,
                           const std::string& exc_dir, const std::vector<std::string>& never_fetch,
                           bool verified) {
  Comparison out;
  const IniIndex server = IniIndex::FromFile(server_list);
  const IniIndex local = IniIndex::FromFile(local_list);
  for (const std::string& section : server.Sections()) {
    // A release section with a FileName is not skipped but goes through the checks below like a
    // file entry.
    if (IsReleaseSectionName(section) && !server.Value(section, "FileName")) continue;
    ServerEntry e;
    e.FileName = server.Read(section, "FileName", "");
    e.Directory = server.Read(section, "Directory", "");
    e.ModDateTime = server.Read(section, "ModDateTime", "");
    e.FileSize = server.ReadInt(section, "FileSize", 0);
    e.Sha256 = server.Read(section, "SHA256", "");
    // Comes before the checks, so an excluded name is never reported as refused, however poor the
    // rest of its entry is.
    if (std::find(never_fetch.begin(), never_fetch.end(), e.FileName) != never_fetch.end()) {
      continue;
    }
    // Must precede InstalledPath, which joins the name to a folder unchecked. The release name is
    // barred because its record would land in the section that holds the serial.
    if (!IsSafeFileName(e.FileName) || IsReleaseSectionName(e.FileName)) {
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
    // Nothing vouches for a hash from an unverified list, so it is not passed on.
    if (!verified) e.Sha256.clear();

    struct stat st;
    const bool present = stat(InstalledPath(exc_dir, e.Directory, e.FileName).c_str(), &st) == 0;
    // The dates are compared as text: 07:13:20 against 07:13:59 is a change, though both lie in
    // one minute. The hash is not compared, so a new version needs another date or size to be
    // noticed.
    const bool changed = !local.HasSection(e.FileName) ||
                         local.Read(e.FileName, "ModDateTime", "") != e.ModDateTime ||
                         local.ReadInt(e.FileName, "FileSize", 0) != e.FileSize || !present;
    if (changed) out.downloads.push_back(std::move(e));
  }
  return out;
}

// Returns nothing when no usable serial is recorded, for instance before the first verified
// update. A missing hash is returned as an empty text.
std::optional<AppliedRelease> ReadAppliedRelease(const std::string& local_list) {
  const IniIndex local = IniIndex::FromFile(local_list);
  const std::string serial = local.Read(kReleaseSection, "Serial", "");
  // Nineteen digits are at most 9999999999999999999, which fits 64 bits, so stoull below can
  // neither overflow nor meet a sign or a letter.
  if (serial.empty() || serial.size() > 19 ||
      serial.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return AppliedRelease{std::stoull(serial), local.Read(kReleaseSection, "SHA256", "")};
}

namespace {

struct SectionEdit {
  std::string name;
  std::vector<std::pair<std::string, std::string>> keys;
};

// Changes A to Z alone, independent of the locale, so the bytes of Korean names stay untouched.
std::string FoldAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// One pass over the text: each edited section gets its keys right after its
// first header (the lookups take the first match), its old lines of those
// keys are dropped from every section of that name, and sections that are
// not there yet are added at the end. Other lines keep their bytes.
std::string ApplyEdits(const std::string& text, const std::vector<SectionEdit>& edits) {
  const auto lines = plat::ini::Split(text);
  // The first line that has an end sets the style for the added lines; an empty text gets CR LF.
  std::string eol = "\r\n";
  for (const auto& l : lines) {
    if (l.next > l.end) {
      eol = text.substr(l.end, l.next - l.end);
      break;
    }
  }
  std::vector<bool> written(edits.size(), false);
  // Edited names by their folded spelling, so that the walk stays linear.
  std::unordered_map<std::string, std::vector<int>> by_name;
  for (std::size_t i = 0; i < edits.size(); ++i) {
    by_name[FoldAscii(edits[i].name)].push_back(static_cast<int>(i));
  }
  // The folded spelling finds the candidates and SameName decides, so both agree with how the list
  // is read. -1 means that the section is not edited.
  auto lookup = [&](std::string_view name) -> int {
    auto it = by_name.find(FoldAscii(name));
    if (it == by_name.end()) return -1;
    for (int i : it->second) {
      if (plat::ini::SameName(edits[static_cast<std::size_t>(i)].name, name)) return i;
    }
    return -1;
  };
  auto emit_keys = [&](std::string& out, const SectionEdit& e) {
    for (const auto& [k, v] : e.keys) out += k + "=" + v + eol;
  };
  std::string out;
  out.reserve(text.size() + edits.size() * 96);
  int current = -1;
  for (const auto& l : lines) {
    if (l.kind == plat::ini::Line::Kind::kSection) {
      current = lookup(l.name);
      out.append(text, l.start, l.next - l.start);
      if (l.next == l.end && l.next == text.size()) out += eol;  // last line had no line end
      // A repeated header of the same section is kept but gets no second set of keys.
      if (current >= 0 && !written[static_cast<std::size_t>(current)]) {
        emit_keys(out, edits[static_cast<std::size_t>(current)]);
        written[static_cast<std::size_t>(current)] = true;
      }
      continue;
    }
    if (l.kind == plat::ini::Line::Kind::kKey && current >= 0) {
      const auto& keys = edits[static_cast<std::size_t>(current)].keys;
      bool edited = false;
      for (const auto& kv : keys) edited |= plat::ini::SameName(kv.first, l.name);
      if (edited) continue;
    }
    out.append(text, l.start, l.next - l.start);
    // Ends an unfinished last line, or a section added below would be glued to it.
    if (l.next == l.end && l.next == text.size() && l.next > l.start) out += eol;
  }
  for (std::size_t i = 0; i < edits.size(); ++i) {
    if (written[i]) continue;
    const std::string blank = eol + eol;
    // Puts a blank line before an added section: text ending in "FileSize=5" and one line end gets
    // one more, text already ending in two gets none, and neither does an empty text.
    if (!out.empty() && (out.size() < blank.size() ||
                         out.compare(out.size() - blank.size(), blank.size(), blank) != 0)) {
      out += eol;
    }
    out += "[" + edits[i].name + "]" + eol;
    emit_keys(out, edits[i]);
    written[i] = true;
  }
  return out;
}

}  // namespace

bool RecordVersions(const std::string& local_list, const std::vector<VersionRecord>& records,
                    const std::optional<AppliedRelease>& release) {
  if (records.empty() && !release) return true;
  std::string text;
  struct stat st;
  // A missing list is a first run and starts from empty text. One that exists but cannot be read
  // must not be replaced, or its records would be lost.
  if (!plat::ReadFile(local_list, text) && stat(local_list.c_str(), &st) == 0) return false;
  std::vector<SectionEdit> edits;
  if (release) {
    edits.push_back({kReleaseSection,
                     {{"Serial", std::to_string(release->serial)}, {"SHA256", release->sha256}}});
  }
  // One unsuitable record rejects the whole call; the file is untouched then, because writing
  // comes last.
  for (const VersionRecord& r : records) {
    // A name that would not read back as its own section is never written.
    if (r.FileName.empty() || r.FileName.find_first_of("]\r\n") != std::string::npos ||
        r.FileDir.find_first_of("\r\n") != std::string::npos || IsReleaseSectionName(r.FileName)) {
      return false;
    }
    edits.push_back({r.FileName,
                     {{"FileName", r.FileName},
                      {"Directory", r.FileDir},
                      {"ModDateTime", FormatModDateTime(r.ModifyDate)},
                      {"FileSize", std::to_string(r.FileSize)}}});
  }
  const std::string next = ApplyEdits(text, edits);
  // Recording the same state again leaves the file alone.
  if (next == text) return true;
  // Beside, flushed, then renamed over the list: the list is the old one or
  // the new one, never a mixture.
  StagedFile out;
  return out.Open(local_list) && out.Write(next) && out.Commit(0644, std::nullopt, true);
}

}  // namespace tidewell
