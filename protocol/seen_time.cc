#include "protocol/seen_time.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

#include "platform/base/folders.h"
#include "platform/base/staged_file.h"

namespace vonaril {
namespace {

// Layout of a marker line (45 to about 60 characters, no line end):
//
//   f0 t[P0] f1 t[P1] ... f19 t[P19] C
//
// t is the time text cut to its first 17 characters and padded with '0' to 20.
// P is the fixed permutation kTimeOrder of the 20 time places. Each fi is an
// upper-case filler letter taken from the text "<position><entry id><extra>":
// fi = 'A' + (byte (7 * i) mod length of that text + 3 * i) mod 26. The filler
// is not read back.
// C is the check number in decimal: 53 * position + 3 * t[7] + 5 * t[9] +
// 7 * t[11] + 11 * t[13] (the byte values of the last digits of day, hour,
// minute and second), so a file copied to another position or with one of
// those digits changed does not match.
constexpr int kTimePlaces = 20;
constexpr std::size_t kStoredTimeChars = 17;
constexpr int kTimeOrder[kTimePlaces] = {13, 2,  17, 8,  0, 11, 19, 5,  15, 3,
                                         9,  18, 1,  12, 6, 16, 4,  10, 14, 7};
constexpr std::size_t kBlockLen = 2 * kTimePlaces;
constexpr std::size_t kMinLineLen = 40;
constexpr std::size_t kMaxRead = 100;

std::int64_t CheckNumber(int position, const std::string& t) {
  auto b = [&](int i) { return static_cast<std::int64_t>(static_cast<unsigned char>(t[i])); };
  return 53 * static_cast<std::int64_t>(position) + 3 * b(7) + 5 * b(9) + 7 * b(11) + 11 * b(13);
}

bool PlainName(std::string_view kind) {
  if (kind.empty()) return false;
  for (char c : kind) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

// Marker files are written in well under a second; a staged one this old was
// left by a process killed during its write.
constexpr std::chrono::seconds kStaleStagedAge{600};

bool IsMarkerName(std::string_view name) {
  for (std::string_view kind : {std::string_view(kSeenKindCall), std::string_view(kSeenKindSms)}) {
    if (!name.starts_with(kind) || name.size() <= kind.size() || name[kind.size()] != '_') continue;
    std::string_view rest = name.substr(kind.size() + 1);
    if (!rest.ends_with(".dat")) return false;
    rest.remove_suffix(4);
    if (rest.starts_with('-')) rest.remove_prefix(1);
    return !rest.empty() && rest.find_first_not_of("0123456789") == std::string_view::npos;
  }
  return false;
}

// The folder of the marker files. The first use of a folder in the process
// clears the staged markers that a killed process left there.
std::string MarkerFolder() {
  std::string folder = plat::TempFolder();
  if (folder.empty()) folder = plat::StateFolder();
  if (folder.empty()) return folder;
  static std::mutex mu;
  static std::set<std::string> cleared;
  std::lock_guard lock(mu);
  if (cleared.insert(folder).second) RemoveStaleMarkerFiles(folder);
  return folder;
}

// The decimal number that ends the line, if it is one ("-" allowed, at most 18
// digits so it cannot overflow).
bool ParseCheck(std::string_view s, std::int64_t& out) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' '))
    s.remove_suffix(1);
  bool negative = false;
  if (!s.empty() && s.front() == '-') {
    negative = true;
    s.remove_prefix(1);
  }
  if (s.empty() || s.size() > 18) return false;
  std::int64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  out = negative ? -n : n;
  return true;
}

}  // namespace

std::size_t RemoveStaleMarkerFiles(const std::string& folder) {
  return plat::RemoveStaleStagedFiles(folder, IsMarkerName, kStaleStagedAge);
}

std::string SeenTimePath(std::string_view kind, int position) {
  if (!PlainName(kind)) return {};
  const std::string folder = MarkerFolder();
  if (folder.empty()) return {};
  return plat::JoinPath(folder, std::string(kind) + "_" + std::to_string(position) + ".dat");
}

int SaveSeenTime(std::string_view kind, int entryId, int position, std::string_view timeText,
                 std::string_view extraText) {
  const std::string path = SeenTimePath(kind, position);
  if (path.empty()) return kSeenNoFolder;

  std::string t(timeText.substr(0, kStoredTimeChars));
  t.resize(kTimePlaces, '0');
  const std::string source =
      std::to_string(position) + std::to_string(entryId) + std::string(extraText);

  std::string line;
  line.reserve(kBlockLen + 24);
  for (int i = 0; i < kTimePlaces; ++i) {
    const auto s = static_cast<unsigned char>(source[(7 * i) % source.size()]);
    line.push_back(static_cast<char>('A' + (s + 3 * i) % 26));
    line.push_back(t[kTimeOrder[i]]);
  }
  line += std::to_string(CheckNumber(position, t));
  return plat::WriteFileAtomic(path, line) ? kSeenOk : kSeenWriteFailed;
}

int LoadSeenTime(std::string_view kind, int position, std::string& outTime) {
  const std::string path = SeenTimePath(kind, position);
  if (path.empty()) return kSeenNoFolder;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return kSeenNoFile;
  char buf[kMaxRead];
  const std::size_t n = std::fread(buf, 1, sizeof buf, f);
  std::fclose(f);
  if (n < kMinLineLen) return kSeenTooShort;

  const std::string_view line(buf, n);
  std::string t(kTimePlaces, '0');
  for (int i = 0; i < kTimePlaces; ++i) t[kTimeOrder[i]] = line[2 * i + 1];
  std::int64_t check = 0;
  if (!ParseCheck(line.substr(kBlockLen), check) || check != CheckNumber(position, t))
    return kSeenCheckMismatch;
  outTime = t.substr(0, kStoredTimeChars) + "999";
  return kSeenOk;
}

}  // namespace vonaril
