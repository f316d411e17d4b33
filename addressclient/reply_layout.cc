/*
 * Reads decimal header fields with two degrees of strictness: FieldNumber takes what digits it
 * finds and gives 0 for none, while DeclaredLength refuses a field with any other byte in it.
 */
#include "addressclient/reply_layout.h"

namespace adrona {

int FieldNumber(std::string_view field) {
  std::size_t i = 0;
  while (i < field.size() && (field[i] == ' ' || field[i] == '\t')) ++i;
  bool negative = false;
  if (i < field.size() && (field[i] == '-' || field[i] == '+')) negative = field[i++] == '-';
  long value = 0;
  for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i)
    value = value * 10 + (field[i] - '0');  // at most six digits: no overflow
  return static_cast<int>(negative ? -value : value);
}

std::optional<std::size_t> DeclaredLength(std::string_view header) {
  // Without this check a short header could pass as a shorter number.
  if (header.size() < kDataLength.pos + kDataLength.width) return std::nullopt;
  std::size_t value = 0;
  for (char c : FieldOf(header, kDataLength)) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  return value;
}

}  // namespace adrona
