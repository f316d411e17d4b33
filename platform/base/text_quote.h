// Text shown to a person: in double quotes, with the quote, the backslash and
// control bytes escaped C-style (\" \\ \n \r \t, others \xNN), every other
// byte as it is. For UTF-8 text from a peer or a host printed to a terminal,
// so that it can neither end the quotes nor move the cursor.
#pragma once

#include <string>
#include <string_view>

namespace plat {

std::string QuoteText(std::string_view utf8);

}  // namespace plat
