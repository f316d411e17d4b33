/*
 * Makes the signed list of a release folder and reads back the section that holds its serial and
 * expiry. WriteSignedRelease picks the serial and the end of validity, has MakeReleaseList hash
 * the files into one text, signs that text and then writes the list and its signature.
 * ReadReleaseSection serves it too, to find the serial of the list already in the folder. Errors
 * come back as text for a person to read.
 */
#include "updater/release_list.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/folders.h"
#include "platform/base/ini_text.h"
#include "updater/date_time.h"
#include "updater/file_names.h"
#include "updater/signing.h"

namespace tidewell {

bool IsReleaseSectionName(std::string_view name) {
  return plat::ini::SameName(name, kReleaseSection);
}

std::optional<ReleaseSection> ReadReleaseSection(const IniIndex& list, std::string& why) {
  if (!list.HasSection(kReleaseSection)) {
    why = "the list has no [Release] section";
    return std::nullopt;
  }
  ReleaseSection r;
  const std::string serial(list.Value(kReleaseSection, "Serial").value_or(""));
  // Digits only, so signs and blanks are refused before stoull sees them. Nineteen digits reach at
  // most 9,999,999,999,999,999,999, which fits 64 bits; twenty could overflow and make stoull
  // throw.
  if (serial.empty() || serial.size() > 19 ||
      serial.find_first_not_of("0123456789") != std::string::npos) {
    why = "the [Release] Serial is not a decimal number";
    return std::nullopt;
  }
  r.serial = std::stoull(serial);
  const auto expires = ParseModDateTime(list.Value(kReleaseSection, "Expires").value_or(""));
  if (!expires) {
    why = "the [Release] Expires is not YYYY-MM-DD HH:MM:SS";
    return std::nullopt;
  }
  r.expires = *expires;
  return r;
}

ReleaseList MakeReleaseList(const std::string& release_dir, const ReleaseSection& release) {
  ReleaseList out;
  struct Item {
    std::string name, directory, path;
  };
  std::vector<Item> items;
  for (const char* sub : {"", "Config"}) {
    const std::string folder = *sub ? release_dir + "/" + sub : release_dir;
    std::error_code ec;
    std::vector<Item> here;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
      // is_regular_file follows links, so a link to a file needs the second test to be left out.
      if (!e.is_regular_file(ec) || e.is_symlink(ec)) continue;
      const std::string n = e.path().filename().string();
      // The list must not name itself or its signature, which may lie here from an earlier
      // release. In Config the same names are ordinary files.
      if (!*sub && (n == kServerListName || n == kSignatureName)) continue;
      here.push_back({n, *sub ? "Config" : "Excute", e.path().string()});
    }
    // A release need not have a Config folder, but the release folder itself must be readable.
    if (ec && !*sub) {
      out.error = "cannot read " + folder + ": " + ec.message();
      return out;
    }
    // directory_iterator gives no fixed order; sorting makes the same files give the same text.
    std::sort(here.begin(), here.end(),
              [](const Item& a, const Item& b) { return a.name < b.name; });
    items.insert(items.end(), here.begin(), here.end());
  }
  out.text = std::string("[") + kReleaseSection + "]\r\nSerial=" + std::to_string(release.serial) +
             "\r\nExpires=" + FormatModDateTime(release.expires) + "\r\n\r\n";
  for (const Item& it : items) {
    struct stat st;
    // A name becomes a section header, so a ] would end it early, and a file called release would
    // be taken for the list's own section.
    if (!IsSafeFileName(it.name) || it.name.find(']') != std::string::npos ||
        IsReleaseSectionName(it.name)) {
      out.error = "\"" + it.name + "\" cannot be listed";
      return out;
    }
    // Sizes up to 2147483647 pass, the largest value a signed 32-bit integer holds.
    if (stat(it.path.c_str(), &st) != 0 || st.st_size > 0x7fffffff) {
      out.error = "\"" + it.name + "\" is too large or unreadable";
      return out;
    }
    const std::string sha = Sha256FileHex(it.path);
    if (sha.empty()) {
      out.error = "cannot read \"" + it.name + "\"";
      return out;
    }
    out.text += "[" + it.name + "]\r\nFileName=" + it.name + "\r\nDirectory=" + it.directory +
                "\r\nModDateTime=" + FormatModDateTime(FileTimeToDateTime(st.st_mtim.tv_sec)) +
                "\r\nFileSize=" + std::to_string(st.st_size) + "\r\nSHA256=" + sha + "\r\n\r\n";
    ++out.files;
  }
  out.ok = true;
  return out;
}

bool WriteSignedRelease(const std::string& release_dir, const std::string& private_pem,
                        std::string& error, int* files, const ReleaseOptions& options) {
  ReleaseSection release;
  if (options.serial) {
    release.serial = *options.serial;
  } else {
    // One more than the list in the folder (a list without a readable serial
    // counts as none).
    std::string why;
    const auto previous =
        ReadReleaseSection(IniIndex::FromFile(release_dir + "/" + kServerListName), why);
    // A list with serial 41 is followed by 42; the first release gets 1.
    release.serial = previous ? previous->serial + 1 : 1;
  }
  if (options.valid_days <= 0) {
    error = "the validity must be at least one day";
    return false;
  }
  // The cast makes the product 64 bits wide: 30000 days are 2,592,000,000 seconds, too many for an
  // int.
  release.expires =
      UtcDateTime(plat::UnixSeconds() + static_cast<std::int64_t>(options.valid_days) * 86400);
  ReleaseList list = MakeReleaseList(release_dir, release);
  if (!list.ok) {
    error = list.error;
    return false;
  }
  // The signature covers these exact bytes, so the text must be written below without a change,
  // line ends included.
  const std::string signature = SignList(private_pem, list.text);
  if (signature.empty()) {
    error = "the private key cannot sign (not an Ed25519 PEM key?)";
    return false;
  }
  // Nothing is written before the list is complete and signed, so the errors above leave the
  // folder's files as they were.
  if (!plat::WriteFileAtomic(release_dir + "/" + kServerListName, list.text, 0644) ||
      !plat::WriteFileAtomic(release_dir + "/" + kSignatureName, signature + "\n", 0644)) {
    error = "cannot write the list into " + release_dir;
    return false;
  }
  if (files != nullptr) *files = list.files;
  return true;
}

}  // namespace tidewell
