// The password proof of the CAP registration: MD5 over the text
// nonce ":" lower-case hex SHA-1 of the password, as 32 lower-case hex digits.
// Digests come from the platform's crypto seam. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace drovel {

std::string MakeSecurePassword(std::string_view password, std::string_view nonce);

}  // namespace drovel
