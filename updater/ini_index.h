// An INI text read once, for lists too large to search again for every key.
//
// Lookups follow the private-profile functions (platform/base/ini.h): section
// and key names compare without regard to ASCII case (never inside a
// double-byte character), of several sections or keys with one name the first
// in file order wins, and an empty value reads as missing. Integers read as
// GetPrivateProfileInt reads them (blanks, a sign, decimal or 0x hex, the
// leading digits only, clamped to 32 bits).
//
// A plain value; lookups are const and may run on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tidewell {

class IniIndex {
 public:
  IniIndex() = default;
  explicit IniIndex(std::string text);
  // Reads the file; a missing or unreadable file is an empty index.
  static IniIndex FromFile(const std::string& path);

  // Distinct section names, in file order (the first spelling of each).
  const std::vector<std::string>& Sections() const { return sections_; }
  bool HasSection(std::string_view section) const;
  std::optional<std::string_view> Value(std::string_view section, std::string_view key) const;
  std::string Read(std::string_view section, std::string_view key, std::string_view def) const;
  int ReadInt(std::string_view section, std::string_view key, int def) const;

  const std::string& text() const { return text_; }

 private:
  using Keys = std::unordered_map<std::string, std::string>;
  std::string text_;
  std::vector<std::string> sections_;
  std::unordered_map<std::string, Keys> index_;  // by folded section name
};

}  // namespace tidewell
