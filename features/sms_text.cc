/*
 * Cuts the text greedily, each pass taking as many whole characters as fit in one segment.
 */
#include "features/sms_text.h"

#include "platform/base/codepage.h"

namespace vonaril {

std::vector<std::string> SplitShortMessages(std::string_view ansi) {
  std::vector<std::string> out;
  std::size_t at = 0;
  do {
    if (ansi.size() - at <= static_cast<std::size_t>(kSmsSegmentBytes)) {
      out.emplace_back(ansi.substr(at));
      break;
    }
    // The last character start that leaves the segment within 80 bytes.
    std::size_t end = at;
    for (std::size_t i = at; i < ansi.size();) {
      // A lead byte at the very end has no partner and counts as one byte.
      const std::size_t width =
          plat::IsDBCSLeadByte(static_cast<unsigned char>(ansi[i])) && i + 1 < ansi.size() ? 2 : 1;
      // After 79 single bytes a double-byte character would reach 81, so the cut falls at 79; ten
      // such segments still hold 790 bytes.
      if (i + width - at > static_cast<std::size_t>(kSmsSegmentBytes)) break;
      i += width;
      end = i;
    }
    out.emplace_back(ansi.substr(at, end - at));
    at = end;
  } while (at < ansi.size() && out.size() < static_cast<std::size_t>(kSmsMaxSegments));
  return out;
}

}  // namespace vonaril
