/*
 * Keeps the whole log in memory as lines without their endings, and rewrites the file from them on
 * each WriteLog. The constructor fills that list from disk, so earlier lines survive the rewrite.
 */
#include "updater/error_log.h"

#include <algorithm>
#include <filesystem>

#include "platform/base/folders.h"
#include "updater/date_time.h"

namespace tidewell {
namespace {

std::string Join(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

// Bytes that would break the line or its fields: control bytes always; in
// the file name also '/' (the field separator) and '%' (the escape itself).
std::string Escape(const std::string& s, bool file_name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f || (file_name && (c == '/' || c == '%'))) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace

TSaveErrorLog::TSaveErrorLog(std::string FileFullPath) : fFileFullPath(std::move(FileFullPath)) {
  const auto slash = fFileFullPath.rfind('/');
  if (slash != std::string::npos) {
    // With an error code the call does not throw on a file system error; a missing folder shows
    // later as a failed write.
    std::error_code ec;
    std::filesystem::create_directories(fFileFullPath.substr(0, slash), ec);
  }
  std::string text;
  if (!plat::ReadFile(fFileFullPath, text)) {
    plat::WriteFileAtomic(fFileFullPath, "", 0644);
    return;
  }
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a newline still counts, while a final newline adds no empty line.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    fLogfile.push_back(std::move(line));
    start = end + 1;
  }
}

bool TSaveErrorLog::WriteLog(const std::string& LogType, const std::string& Filename,
                             const std::string& LogString) {
  // Fields are escaped before they are joined, so the '/' separators stay bare. The text comes
  // last and may keep its own '/'.
  std::string line = FormatModDateTime(LocalNow()) + "/" + Escape(LogType, true) + "/" +
                     Escape(Filename, true) + "/" + Escape(LogString, false);
  std::replace(line.begin(), line.end(), ' ', '_');
  // Stored before writing, so a line whose write failed goes out with the next successful one.
  fLogfile.push_back(std::move(line));
  return plat::WriteFileAtomic(fFileFullPath, Join(fLogfile), 0644);
}

}  // namespace tidewell
