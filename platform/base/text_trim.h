// Trimming the blanks at both ends of a text. Which bytes count as blanks is
// the caller's to say: each reader keeps the set that its files, peers and
// hosts have always seen, named here. Pure; any thread. Byte-wise: every set
// holds ASCII bytes only, which no trail byte of a double-byte character is.
#pragma once

#include <string_view>

namespace plat {

inline constexpr std::string_view kSpaceTab = " \t";          // process names
inline constexpr std::string_view kSpaceTabCr = " \t\r";      // class registry lines
inline constexpr std::string_view kSpaceTabCrLf = " \t\r\n";  // texts from the gateway
inline constexpr std::string_view kIniBlanks = " \t\r\v\f";  // private-profile INI names and values

std::string_view Trim(std::string_view s, std::string_view blanks);

}  // namespace plat
