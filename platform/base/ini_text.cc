/*
 * Turns the text of a profile file into classed lines with byte offsets, and builds lookups and
 * edits on them. Split cuts the text and Classify fills in kind, name and value; most lookups and
 * edits then walk the lines through ForEachInSection. Edits copy the untouched byte ranges of the
 * old text and put new bytes between them, so nothing is formatted again. No state is kept between
 * calls, and the names and values found are views that need the caller's text to stay alive.
 */
#include "platform/base/ini_text.h"

#include <cctype>
#include <cstdint>
#include <utility>

#include "platform/base/codepage.h"

namespace plat::ini {
namespace {

using Kind = Line::Kind;

// A line feed needs no mention, because the content of a line ends before it.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Folds A to Z only, whatever the locale; bytes of double-byte characters pass unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Position of the first c that is not the trail byte of a double-byte character.
std::size_t FindChar(std::string_view s, char c) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == c) return i;
    // A lead byte takes the next byte with it, so a trail byte equal to c is not reported. A lead
    // byte at the very end stands alone.
    if (IsDBCSLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) ++i;
  }
  return std::string_view::npos;
}

// Removes one pair only. The size check keeps a lone quote from counting as both opening and
// closing. Called after trimming, so blanks inside the quotes survive.
std::string_view Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    return v.substr(1, v.size() - 2);
  }
  return v;
}

// Leaves the line as kOther when it returns early. Comments and headers are recognised before '='
// is looked for, so ";a=b" is no key and "[a=b]" is a section.
void Classify(std::string_view text, std::size_t contentStart, Line& line) {
  std::string_view content = text.substr(contentStart, line.end - contentStart);
  std::size_t lead = 0;
  while (lead < content.size() && IsBlank(content[lead])) ++lead;
  if (lead == content.size() || content[lead] == ';') return;
  if (content[lead] == '[') {
    std::string_view rest = content.substr(lead + 1);
    line.kind = Kind::kSection;
    // Without a ']' FindChar gives npos, and the name runs to the end of the line.
    line.name = Trim(rest.substr(0, FindChar(rest, ']')));
    return;
  }
  std::size_t eq = FindChar(content, '=');
  if (eq == std::string_view::npos) return;
  line.kind = Kind::kKey;
  line.name = Trim(content.substr(0, eq));
  std::size_t v = eq + 1;
  while (v < content.size() && IsBlank(content[v])) ++v;
  // An offset into the whole text, not into the line. For "x = 1" at the start of the text it is
  // 4. The raw value from here to line.end still has its quotes and trailing blanks, which
  // SetValue replaces along with it.
  line.valueStart = contentStart + v;
  line.value = Unquote(Trim(content.substr(v)));
}

// The line end of the text: that of its first line, CR LF when it has none.
std::string_view LineEnd(std::string_view text) {
  std::size_t lf = text.find('\n');
  // The test for position 0 comes first because there is no byte before it to look at.
  if (lf != std::string_view::npos && (lf == 0 || text[lf - 1] != '\r')) return "\n";
  return "\r\n";
}

// Looks at the line closed by the final LF: "x=1\n\n" ends in a blank line, "x=1\n" does not.
bool EndsWithBlankLine(std::string_view text) {
  if (text.empty() || text.back() != '\n') return false;
  std::string_view body = text.substr(0, text.size() - 1);
  std::size_t lineStart = body.rfind('\n');
  std::string_view last = lineStart == std::string_view::npos ? body : body.substr(lineStart + 1);
  return Trim(last).empty();
}

// Calls f(line) for each line of the sections named `section`.
template <typename F>
void ForEachInSection(const std::vector<Line>& lines, std::string_view section, F&& f) {
  // Each header sets the flag anew, so several sections of one name are visited and lines before
  // the first header are not. The headers themselves are not passed to f.
  bool in = false;
  for (const Line& line : lines) {
    if (line.kind == Kind::kSection) {
      in = SameName(line.name, section);
    } else if (in) {
      f(line);
    }
  }
}

void AddDistinct(std::vector<std::string_view>& names, std::string_view name) {
  for (std::string_view n : names) {
    if (SameName(n, name)) return;
  }
  names.push_back(name);
}

// The text without the byte ranges given (sorted, not overlapping).
std::string Without(std::string_view text,
                    const std::vector<std::pair<std::size_t, std::size_t>>& cuts) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  // Here at is the start of the next piece to keep. Cuts out of order would make from - at wrap
  // around.
  for (const auto& [from, to] : cuts) {
    out.append(text.substr(at, from - at));
    at = to;
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace

bool SameName(std::string_view a, std::string_view b) {
  // Equal lengths also keep the reads from b below within range.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (IsDBCSLeadByte(static_cast<unsigned char>(a[i])) && i + 1 < a.size()) {
      // Both bytes must match exactly: 8C 63 and 8C 43 are different characters, though their
      // second bytes are 'c' and 'C'.
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
      ++i;
    } else if (Lower(a[i]) != Lower(b[i])) {
      return false;
    }
  }
  return true;
}

// The lines cover the text without gaps, each next being the following start. "[A]\r\nx=1" gives
// start, end, next of 0, 3, 5 and 5, 8, 8. Empty text gives no lines, and a final line end adds no
// empty one.
std::vector<Line> Split(std::string_view text) {
  std::vector<Line> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    Line line;
    line.start = at;
    std::size_t lf = text.find('\n', at);
    if (lf == std::string_view::npos) {
      // Only a last line without a line end has end equal to next; SetValue relies on this.
      line.end = line.next = text.size();
    } else {
      line.end = lf > at && text[lf - 1] == '\r' ? lf - 1 : lf;
      line.next = lf + 1;
    }
    std::size_t contentStart = at;
    // Only the classing starts after the mark; line.start stays 0.
    if (at == 0 && text.substr(0, 3) == "\xEF\xBB\xBF") contentStart = 3 <= line.end ? 3 : line.end;
    Classify(text, contentStart, line);
    lines.push_back(line);
    at = line.next;
  }
  return lines;
}

std::optional<std::string_view> FindValue(std::string_view text, std::string_view section,
                                          std::string_view key) {
  std::optional<std::string_view> found;
  ForEachInSection(Split(text), section, [&](const Line& line) {
    // The walk cannot stop early, so the test of found keeps the first match. An empty value still
    // counts as found, unlike a missing key.
    if (!found && line.kind == Kind::kKey && SameName(line.name, key)) found = line.value;
  });
  return found;
}

std::vector<std::string_view> SectionNames(std::string_view text) {
  std::vector<std::string_view> names;
  for (const Line& line : Split(text)) {
    if (line.kind == Kind::kSection) AddDistinct(names, line.name);
  }
  return names;
}

std::vector<std::string_view> KeyNames(std::string_view text, std::string_view section) {
  std::vector<std::string_view> names;
  ForEachInSection(Split(text), section, [&](const Line& line) {
    if (line.kind == Kind::kKey) AddDistinct(names, line.name);
  });
  return names;
}

// Tries three places in turn: an existing key line, the first section of that name, then a new
// section at the end. Key and value are inserted as given, so they must hold no line ends.
std::optional<std::string> SetValue(std::string_view text, std::string_view section,
                                    std::string_view key, std::string_view value) {
  const std::vector<Line> lines = Split(text);
  const std::string_view eol = LineEnd(text);
  std::string keyLine = std::string(key) + "=" + std::string(value) + std::string(eol);

  // The first matching key line anywhere in the matching sections.
  const Line* match = nullptr;
  // The pointer stays valid because lines lives until the function returns.
  ForEachInSection(lines, section, [&](const Line& line) {
    if (!match && line.kind == Kind::kKey && SameName(line.name, key)) match = &line;
  });
  if (match != nullptr) {
    // Compares the raw bytes, so writing 1 over "1" in quotes does change the text.
    if (text.substr(match->valueStart, match->end - match->valueStart) == value)
      return std::nullopt;
    std::string out(text.substr(0, match->valueStart));
    out.append(value);
    out.append(text.substr(match->end));
    return out;
  }

  // The first matching section: after its last non-blank line.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind != Kind::kSection || !SameName(lines[i].name, section)) continue;
    // Starting at the header puts the key right below it when the section has no other non-blank
    // line.
    std::size_t last = i;
    for (std::size_t j = i + 1; j < lines.size() && lines[j].kind != Kind::kSection; ++j) {
      if (!Trim(text.substr(lines[j].start, lines[j].end - lines[j].start)).empty()) last = j;
    }
    const Line& after = lines[last];
    std::string out(text.substr(0, after.next));
    if (after.next == after.end) out.append(eol);  // the line had no line end
    out.append(keyLine);
    out.append(text.substr(after.next));
    return out;
  }

  // A new section at the end.
  std::string out(text);
  // The order matters: the last line is ended first, then a blank line is added if there is none.
  // "[A]\nx=1" thus gets two line ends, and empty text gets neither.
  if (!out.empty() && out.back() != '\n') out.append(eol);
  if (!out.empty() && !EndsWithBlankLine(out)) out.append(eol);
  out.append("[").append(section).append("]").append(eol);
  out.append(keyLine);
  return out;
}

std::optional<std::string> DeleteKey(std::string_view text, std::string_view section,
                                     std::string_view key) {
  std::vector<std::pair<std::size_t, std::size_t>> cuts;
  ForEachInSection(Split(text), section, [&](const Line& line) {
    if (line.kind == Kind::kKey && SameName(line.name, key))
      cuts.emplace_back(line.start, line.next);
  });
  // No match means no change, which the caller sees as nullopt rather than as a copy of the text.
  if (cuts.empty()) return std::nullopt;
  return Without(text, cuts);
}

std::optional<std::string> DeleteSection(std::string_view text, std::string_view section) {
  std::vector<std::pair<std::size_t, std::size_t>> cuts;
  bool in = false;
  for (const Line& line : Split(text)) {
    if (line.kind == Kind::kSection) {
      in = SameName(line.name, section);
      if (in) cuts.emplace_back(line.start, line.next);
    } else if (in) {
      // There is a cut to extend, since the flag is set only where a header has just added one.
      // For a [B] header at bytes 9 to 13 followed by lines up to 22, the cut grows to 9 to 22.
      cuts.back().second = line.next;
    }
  }
  if (cuts.empty()) return std::nullopt;
  return Without(text, cuts);
}

int ParseProfileInt(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int base = 10;
  const std::string_view prefix = s.substr(i, 2);
  // The prefix counts only with a hex digit after it; a bare "0x" is read as decimal 0 and stops
  // at the x.
  if ((prefix == "0x" || prefix == "0X") && i + 2 < s.size() &&
      std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
    base = 16;
    i += 2;
  }
  // The negative side reaches one further, to 2147483648, so that INT_MIN can be read.
  const std::int64_t limit = negative ? -static_cast<std::int64_t>(INT32_MIN) : INT32_MAX;
  std::int64_t v = 0;
  for (; i < s.size(); ++i) {
    int d;
    char c = s[i];
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      break;
    }
    v = v * base + d;
    // Holding v to the limit after each digit keeps the next multiplication well inside 64 bits,
    // however long the number is.
    if (v > limit) v = limit;
  }
  return static_cast<int>(negative ? -v : v);
}

}  // namespace plat::ini
