/*
 * Appends text to a log line byte by byte, spelling control bytes as two upper-case hex digits: a
 * newline becomes \x0A.
 */
#include "platform/base/log_file.h"

namespace plat {

void AppendLogText(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : text) {
    // Unsigned, or bytes from 0x80 up could compare as below 0x20.
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x20 || b == 0x7F) {
      out.append("\\x");
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    } else {
      out.push_back(ch);
    }
  }
}

}  // namespace plat
