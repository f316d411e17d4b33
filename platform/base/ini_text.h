// The text of a private-profile (INI) file as lines, and the edits on it.
//
// Split classes each line as a section header ("[name]", the name ending at
// the first ']' or the end of the line), a key line ("name=value") or other
// (blank lines, ';' comments, keys before the first section, lines without
// '='). Names and values are views into the text with the surrounding blanks
// dropped; a value in matching single or double quotes loses them. A UTF-8
// byte order mark at the start is not part of the first line's name. Scanning
// for '[', ']', '=' and comparing names skip the trail bytes of double-byte
// characters of the process code page, and case is folded for ASCII letters
// only, so two different Korean names never compare equal.
//
// Lookups take the first match: of several sections with one name, the keys
// of all of them are searched in file order. Edits return the new text, or
// nullopt when the text would not change; every line that an edit does not
// touch keeps its bytes and its line end; new lines use the line end that the
// text already uses (CR LF when it has none).
//
// Pure functions on strings: any thread. The views returned point into the
// text passed in.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/text_trim.h"

namespace plat::ini {

struct Line {
  enum class Kind { kOther, kSection, kKey };
  Kind kind = Kind::kOther;
  std::size_t start = 0;       // first byte of the line
  std::size_t end = 0;         // end of its content (before CR LF or LF)
  std::size_t next = 0;        // first byte of the next line
  std::string_view name;       // section or key name
  std::string_view value;      // key value
  std::size_t valueStart = 0;  // where the key's raw value starts (after '=' and blanks)
};

std::vector<Line> Split(std::string_view text);

// Names compare without regard to ASCII case.
bool SameName(std::string_view a, std::string_view b);

// Drops spaces, tabs and other blanks (kIniBlanks) at both ends.
inline std::string_view Trim(std::string_view s) { return plat::Trim(s, kIniBlanks); }

std::optional<std::string_view> FindValue(std::string_view text, std::string_view section,
                                          std::string_view key);
// Distinct names in file order (the first spelling of each).
std::vector<std::string_view> SectionNames(std::string_view text);
std::vector<std::string_view> KeyNames(std::string_view text, std::string_view section);

// Replaces the value of the first matching key line in place (the line keeps
// everything up to and including the blanks after '='), or adds "key=value"
// after the last non-blank line of the first matching section, or appends a
// new section at the end (after a blank line unless the text ends in one).
std::optional<std::string> SetValue(std::string_view text, std::string_view section,
                                    std::string_view key, std::string_view value);
// Removes every matching key line of the matching sections.
std::optional<std::string> DeleteKey(std::string_view text, std::string_view section,
                                     std::string_view key);
// Removes every matching section: its header and all lines up to the next header.
std::optional<std::string> DeleteSection(std::string_view text, std::string_view section);

// A value as GetPrivateProfileInt reads it: blanks, a sign, decimal or 0x
// hex digits up to the first other character, held to the int range; 0 when
// there is no digit.
int ParseProfileInt(std::string_view value);

}  // namespace plat::ini
