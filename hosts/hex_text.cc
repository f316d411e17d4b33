/*
 * Turns bytes into hex text and back, reading digit by digit and joining each pair into a byte.
 */
#include "hosts/hex_text.h"

#include "platform/base/crypto.h"

namespace zavpkt {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::string ToHex(std::string_view bytes) { return plat::crypto::LowerHex(bytes); }

std::optional<std::string> FromHex(std::string_view text) {
  std::string out;
  // Holds the first digit of a pair, or -1 between pairs. For "7F" it becomes 7, then 7 << 4 | 15
  // gives 0x7F.
  int high = -1;
  for (char c : text) {
    if (IsSpace(c)) {
      if (high >= 0) return std::nullopt;  // a pair split by white space
      continue;
    }
    const int d = HexDigit(c);
    if (d < 0) return std::nullopt;
    if (high < 0) {
      high = d;
    } else {
      out += static_cast<char>(high << 4 | d);
      high = -1;
    }
  }
  // A digit is left without its partner.
  if (high >= 0) return std::nullopt;
  return out;
}

}  // namespace zavpkt
