// The convenience forms of ini.h over the system's private-profile functions.
#include <string_view>

#include "platform/base/ini.h"
#include "platform/base/ini_text.h"

namespace plat {
namespace {

using ini::Trim;

// A value or list of any length: the buffer grows until the text fits (the
// system cuts a value to size - 1 and a list to size - 2).
std::string Fetch(const char* section, const char* key, const char* defaultValue,
                  const std::string& file) {
  std::string buf(1024, '\0');
  for (;;) {
    const DWORD n = GetPrivateProfileStringA(section, key, defaultValue, buf.data(),
                                             static_cast<DWORD>(buf.size()), file.c_str());
    const bool list = section == nullptr || key == nullptr;
    if (n + (list ? 2u : 1u) < buf.size() || buf.size() >= (1u << 26)) {
      buf.resize(n);
      return buf;
    }
    buf.resize(buf.size() * 4);
  }
}

std::vector<std::string> SplitList(const std::string& list) {
  std::vector<std::string> names;
  std::size_t at = 0;
  while (at < list.size()) {
    const std::size_t end = list.find('\0', at);
    const std::size_t stop = end == std::string::npos ? list.size() : end;
    if (stop > at) names.emplace_back(list, at, stop - at);
    at = stop + 1;
  }
  return names;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Names and values that would not read back as written are refused, as on
// the other platforms.
bool Writable(std::string_view section, std::string_view key, std::string_view value) {
  if (HasLineBreak(section) || section.find(']') != std::string_view::npos) return false;
  key = Trim(key);
  if (HasLineBreak(key) || key.find('=') != std::string_view::npos) return false;
  if (!key.empty() && (key.front() == '[' || key.front() == ';')) return false;
  return !HasLineBreak(value);
}

// A default no file can hold (a line end), so that "missing" and "present
// but different" are told apart.
constexpr char kMissing[] = "\n<missing>";

// Lines before the first section belong to no section here, as on the other
// platforms (the system's functions would read them as the section "").
bool NoSection(const std::string& section) { return Trim(section).empty(); }

}  // namespace

std::vector<std::string> IniSectionNames(const std::string& file) {
  return SplitList(Fetch(nullptr, nullptr, nullptr, file));
}

std::vector<std::string> IniKeyNames(const std::string& file, const std::string& section) {
  if (NoSection(section)) return {};
  return SplitList(Fetch(std::string(Trim(section)).c_str(), nullptr, nullptr, file));
}

std::string IniRead(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& defaultValue) {
  if (NoSection(section)) return defaultValue;
  const std::string v = Fetch(section.c_str(), key.c_str(), kMissing, file);
  return v == kMissing ? defaultValue : v;
}

int IniReadInt(const std::string& file, const std::string& section, const std::string& key,
               int defaultValue) {
  if (NoSection(section)) return defaultValue;
  return static_cast<int>(
      GetPrivateProfileIntA(section.c_str(), key.c_str(), defaultValue, file.c_str()));
}

bool IniWrite(const std::string& file, const std::string& section, const std::string& key,
              const std::string& value) {
  if (file.empty() || !Writable(Trim(section), key, value)) return false;
  return WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), file.c_str()) !=
         FALSE;
}

}  // namespace plat
