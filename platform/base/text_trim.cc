/*
 * Finds the first and last bytes that are not blanks and returns the view between them, without
 * copying.
 */
#include "platform/base/text_trim.h"

namespace plat {

std::string_view Trim(std::string_view s, std::string_view blanks) {
  const std::size_t b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return s.substr(s.size());  // empty, still within s
  return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

}  // namespace plat
