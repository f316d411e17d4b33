// File names from the server list, and how they appear in addresses.
//
// A name is used as one path component inside the installation: it must not
// be empty, "." or "..", and must hold no '/', '\\', NUL, and no ".." at all
// (so no "a..b" either, keeping the rule easy to state and to check). Names
// are bytes of the ANSI code page and are kept as they are on disk.
//
// In addresses, names are percent-encoded whole (plat::http::UrlEncode: every
// byte other than A-Z a-z 0-9 - . _ ~ as %XX), so a name can carry no query,
// fragment or path syntax into an address.
#pragma once

#include <string>
#include <string_view>

namespace tidewell {

bool IsSafeFileName(std::string_view name);

}  // namespace tidewell
