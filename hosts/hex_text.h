// Hex text for byte streams: the debug tools read and write packets as hex.
// Plain functions; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zavpkt {

// Lower-case hex digits, two per byte, no separators.
std::string ToHex(std::string_view bytes);

// Bytes from hex digits; white space between digit pairs is ignored. Empty
// optional for an odd number of digits or a character that is not hex.
std::optional<std::string> FromHex(std::string_view text);

}  // namespace zavpkt
