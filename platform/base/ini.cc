/*
 * Provides the Windows profile calls on INI files, and std::string versions of them, on top of the
 * parsing and editing in plat::ini. Each read loads the whole file again and searches the text, so
 * there is no cache to go stale. A write loads the text, edits it in memory and replaces the file
 * through WriteFileAtomic, all under one mutex. Readers take no lock, because the rename shows
 * them either the old file or the new one.
 */
#include "platform/base/ini.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/base/folders.h"
#include "platform/base/ini_text.h"

namespace {

using plat::ini::Trim;

// Reads treat kMissing and kError alike, as an empty file. Writes must tell them apart: a missing
// file may be created, an unreadable one must be left alone.
enum class Load { kOk, kMissing, kError };

Load LoadFile(const char* file, std::string& text) {
  text.clear();
  if (file == nullptr || *file == '\0') return Load::kMissing;
  if (plat::ReadFile(file, text)) return Load::kOk;
  // ENOTDIR means a parent in the path is not a folder, so the file cannot exist either.
  return errno == ENOENT || errno == ENOTDIR ? Load::kMissing : Load::kError;
}

std::string Text(const char* file) {
  std::string text;
  LoadFile(file, text);
  return text;
}

// size must be at least 1, or size - 1 wraps round. With size 4, "hello" is stored as "hel" and 3
// is returned, the count without the NUL.
DWORD CopyString(std::string_view s, char* out, DWORD size) {
  std::size_t n = s.size() < size - 1 ? s.size() : size - 1;
  std::memcpy(out, s.data(), n);
  out[n] = '\0';
  return static_cast<DWORD>(n);
}

// A list names each entry as a C string, and an empty one would end it: a
// name holding a NUL byte (a damaged file) is listed up to that byte, and an
// empty name is left out, so that no entry splits in two or hides the rest.
DWORD CopyList(const std::vector<std::string_view>& names, char* out, DWORD size) {
  std::string list;
  for (std::string_view n : names) {
    n = n.substr(0, n.find('\0'));
    if (!n.empty()) list.append(n).push_back('\0');
  }
  // The names "a" and "bc" make 5 bytes with their NULs and need a size of 6 for the NUL that ends
  // the list; the result is 5.
  if (list.size() + 1 <= size) {
    std::memcpy(out, list.data(), list.size());
    out[list.size()] = '\0';
    // An empty list also ends in two NULs where there is room, for callers that look for the pair.
    if (list.empty() && size >= 2) out[1] = '\0';
    return static_cast<DWORD>(list.size());
  }
  if (size < 2) {
    out[0] = '\0';
    return 0;
  }
  // Cut to fit: the same 5 bytes with size 5 keep "a", NUL, "b", then two NULs, and 3 is returned.
  std::memcpy(out, list.data(), size - 2);
  out[size - 2] = '\0';
  out[size - 1] = '\0';
  return size - 2;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Names and values that would not read back as written are refused.
bool Writable(std::string_view section, const char* key, const char* value) {
  if (HasLineBreak(section) || section.find(']') != std::string_view::npos) return false;
  if (key != nullptr) {
    // Trimmed first, as the write does, so that " ;x" is caught as ";x".
    std::string_view k = Trim(key);
    if (HasLineBreak(k) || k.find('=') != std::string_view::npos) return false;
    if (!k.empty() && (k.front() == '[' || k.front() == ';')) return false;
  }
  return value == nullptr || !HasLineBreak(value);
}

std::mutex& WriteMutex() {
  static std::mutex mu;
  return mu;
}

}  // namespace

DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                               char* out, DWORD size, const char* file) {
  if (out == nullptr || size == 0) return 0;
  // Must live until the copying is done, since the names and values found are views.
  const std::string text = Text(file);
  if (section == nullptr) return CopyList(plat::ini::SectionNames(text), out, size);
  if (key == nullptr) return CopyList(plat::ini::KeyNames(text, Trim(section)), out, size);
  if (auto v = plat::ini::FindValue(text, Trim(section), Trim(key)))
    return CopyString(*v, out, size);
  // Trailing blanks are dropped from the default only; a value found in the file is copied as
  // FindValue gives it.
  std::string_view def = defaultValue != nullptr ? defaultValue : "";
  while (!def.empty() && (def.back() == ' ' || def.back() == '\t')) def.remove_suffix(1);
  return CopyString(def, out, size);
}

UINT GetPrivateProfileIntA(const char* section, const char* key, int defaultValue,
                           const char* file) {
  if (section == nullptr || key == nullptr) return static_cast<UINT>(defaultValue);
  const std::string text = Text(file);
  auto v = plat::ini::FindValue(text, Trim(section), Trim(key));
  // A key that is present but empty gives the default too. A default of -1 comes back as the
  // largest UINT.
  if (!v || v->empty()) return static_cast<UINT>(defaultValue);
  return static_cast<UINT>(plat::ini::ParseProfileInt(*v));
}

BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                const char* file) {
  if (section == nullptr || file == nullptr || *file == '\0') return FALSE;
  const std::string_view sec = Trim(section);
  if (!Writable(sec, key, value)) return FALSE;

  // Taken before the load: two threads that loaded the same text would otherwise each write it
  // back without the other's change.
  std::lock_guard<std::mutex> lock(WriteMutex());
  std::string text;
  const Load load = LoadFile(file, text);
  if (load == Load::kError) return FALSE;  // never overwrite a file we could not read

  std::optional<std::string> edited;
  // A null key removes the whole section, whatever value is; a null value removes one key.
  if (key == nullptr) {
    edited = plat::ini::DeleteSection(text, sec);
  } else if (value == nullptr) {
    edited = plat::ini::DeleteKey(text, sec, Trim(key));
  } else {
    edited = plat::ini::SetValue(text, sec, Trim(key), value);
  }
  // No edited text means there is nothing to write, which counts as success and leaves the file
  // untouched.
  if (!edited) return TRUE;

  // The write makes a new file, so the old one's mode has to be carried over; 0600 is for a file
  // that did not exist.
  int mode = 0600;
  struct stat st {};
  if (load == Load::kOk && stat(file, &st) == 0) mode = static_cast<int>(st.st_mode & 07777);
  return plat::WriteFileAtomic(file, *edited, mode) ? TRUE : FALSE;
}

DWORD GetPrivateProfileSectionNamesA(char* out, DWORD size, const char* file) {
  return GetPrivateProfileStringA(nullptr, nullptr, nullptr, out, size, file);
}

namespace plat {

using ini::Trim;  // beside plat::Trim(text, blanks): the INI blanks

std::vector<std::string> IniSectionNames(const std::string& file) {
  const std::string text = Text(file.c_str());
  std::vector<std::string> names;
  // Copied into strings because the views end with text. Empty names are kept here, unlike in
  // CopyList.
  for (std::string_view n : ini::SectionNames(text)) names.emplace_back(n);
  return names;
}

std::vector<std::string> IniKeyNames(const std::string& file, const std::string& section) {
  const std::string text = Text(file.c_str());
  std::vector<std::string> names;
  for (std::string_view n : ini::KeyNames(text, Trim(section))) names.emplace_back(n);
  return names;
}

std::string IniRead(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& defaultValue) {
  const std::string text = Text(file.c_str());
  auto v = ini::FindValue(text, Trim(section), Trim(key));
  // The default is returned unchanged, with its trailing blanks, and no buffer size cuts the
  // value.
  return v ? std::string(*v) : defaultValue;
}

int IniReadInt(const std::string& file, const std::string& section, const std::string& key,
               int defaultValue) {
  // The cast back from UINT restores negative numbers, so a default of -1 arrives as -1.
  return static_cast<int>(
      GetPrivateProfileIntA(section.c_str(), key.c_str(), defaultValue, file.c_str()));
}

bool IniWrite(const std::string& file, const std::string& section, const std::string& key,
              const std::string& value) {
  // c_str() is never null, so empty texts cannot trigger the deleting forms of the call; a value
  // is passed on only up to its first NUL.
  return WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), file.c_str()) !=
         FALSE;
}

}  // namespace plat
