/*
 * Searches, escapes and cuts text held by the caller. The extractors and CutAtCharBoundary return
 * views into their input, so the caller's buffer must outlive the result; XmlEscape builds a new
 * string. The double-byte helpers walk from the first byte and ask plat::IsDBCSLeadByte about each
 * character's first byte.
 */
#include "capclient/cap_text.h"

#include "platform/base/codepage.h"

namespace drovel {

std::optional<std::string_view> ExtractBetween(std::string_view text, std::string_view start,
                                               std::string_view end) {
  const std::size_t s = text.find(start);
  if (s == std::string_view::npos) return std::nullopt;
  const std::size_t from = s + start.size();
  // Searching from the end of start ignores an earlier end: "1</a>" before the first "<a>" cannot
  // pair with it.
  const std::size_t e = text.find(end, from);
  if (e == std::string_view::npos) return std::nullopt;
  return text.substr(from, e - from);
}

std::optional<std::string_view> ExtractFailureCause(std::string_view reply) {
  const std::size_t f = reply.find("<failure");
  if (f == std::string_view::npos) return std::nullopt;
  constexpr std::string_view kCause = "failureCause=";
  const std::size_t c = reply.find(kCause, f);
  if (c == std::string_view::npos) return std::string_view{};
  const std::size_t from = c + kCause.size() + 1;
  const std::size_t close = reply.find("/>", c);
  // For failureCause=/> the close is at c+13 and from at c+14, so the unsigned length below would
  // wrap around. An empty quoted value gives close == from+1 and length 0.
  if (close == std::string_view::npos || close < from + 1) return std::string_view{};
  return reply.substr(from, close - 1 - from);
}

std::string_view ExtractUserUid(std::string_view reply) {
  constexpr std::string_view kAttr = "userUid=\"";
  const std::size_t s = reply.find(kAttr);
  if (s == std::string_view::npos) return {};
  const std::size_t from = s + kAttr.size();
  const std::size_t e = reply.find('"', from);
  if (e == std::string_view::npos) return {};
  return reply.substr(from, e - from);
}

std::string XmlEscape(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  // One pass over the input, so the ampersands of inserted entities are not escaped again.
  for (char c : value) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

namespace {

// Bytes of the last position that starts a character at or before `limit`:
// walks from the start, as lead bytes are only known from the left.
std::size_t CharBoundaryAtOrBefore(std::string_view text, std::size_t limit) {
  std::size_t i = 0;
  while (i < limit) {
    const std::size_t step =
        plat::IsDBCSLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
    if (i + step > limit) break;
    i += step;
  }
  return i;
}

}  // namespace

std::string_view CutAtCharBoundary(std::string_view text, std::size_t maxBytes) {
  // This return also keeps the limit below text.size(), so the walk cannot index past the end.
  if (text.size() <= maxBytes) return text;
  return text.substr(0, CharBoundaryAtOrBefore(text, maxBytes));
}

bool EndsInsideCharacter(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (plat::IsDBCSLeadByte(static_cast<unsigned char>(text[i]))) {
      if (i + 1 >= text.size()) return true;
      // The trail byte is skipped untested, because its value may also be a lead byte: in code
      // page 949 B0 A1 is complete, though A1 alone could start a character.
      i += 2;
    } else {
      ++i;
    }
  }
  return false;
}

}  // namespace drovel
