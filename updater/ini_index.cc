/*
 * Turns INI text into a two-level hash map in one pass, so that a lookup costs two hash probes
 * instead of a search of the text. The constructor stores section and key names folded and the
 * lookups fold their arguments the same way; a name that skipped Fold on either side could be
 * missed. Read and ReadInt go through Value, so the rule for empty entries lives there.
 */
#include "updater/ini_index.h"

#include <cctype>
#include <cstdint>

#include "platform/base/codepage.h"
#include "platform/base/folders.h"
#include "platform/base/ini_text.h"

namespace tidewell {
namespace {

// The name as SameName compares it: ASCII letters folded, double-byte
// characters kept whole.
std::string Fold(std::string_view name) {
  std::string out(name);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(out[i]);
    // A trail byte can have the value of an ASCII letter; folding it would turn the character into
    // another one, so it is stepped over.
    if (plat::IsDBCSLeadByte(c) && i + 1 < out.size()) {
      ++i;
    } else if (c >= 'A' && c <= 'Z') {
      out[i] = static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

}  // namespace

IniIndex::IniIndex(std::string text) : text_(std::move(text)) {
  Keys* current = nullptr;
  for (const auto& line : plat::ini::Split(text_)) {
    if (line.kind == plat::ini::Line::Kind::kSection) {
      auto [it, added] = index_.try_emplace(Fold(line.name));
      if (added) sections_.emplace_back(line.name);
      current = &it->second;
    } else if (line.kind == plat::ini::Line::Kind::kKey && current != nullptr) {
      // An entry already there stays: after A=1, a later a=2 changes nothing.
      current->try_emplace(Fold(line.name), line.value);
    }
  }
}

IniIndex IniIndex::FromFile(const std::string& path) {
  std::string text;
  plat::ReadFile(path, text);
  return IniIndex(std::move(text));
}

bool IniIndex::HasSection(std::string_view section) const {
  return index_.count(Fold(section)) != 0;
}

std::optional<std::string_view> IniIndex::Value(std::string_view section,
                                                std::string_view key) const {
  const auto s = index_.find(Fold(section));
  if (s == index_.end()) return std::nullopt;
  const auto k = s->second.find(Fold(key));
  if (k == s->second.end() || k->second.empty()) return std::nullopt;
  // The view points into index_ and must not outlive this object.
  return k->second;
}

std::string IniIndex::Read(std::string_view section, std::string_view key,
                           std::string_view def) const {
  return std::string(Value(section, key).value_or(def));
}

int IniIndex::ReadInt(std::string_view section, std::string_view key, int def) const {
  const auto v = Value(section, key);
  return v ? plat::ini::ParseProfileInt(*v) : def;
}

}  // namespace tidewell
