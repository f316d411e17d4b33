// Text shown to a person or handed to a program: in double quotes, with the
// quote, the backslash and control bytes escaped (\" \\ \n \r \t, others
// \xNN C-style or \u00nn as a JSON string), every other byte as it is. For
// UTF-8 text from a peer or a host printed to a terminal or into JSON, so that
// it can neither end the quotes nor move the cursor.
#pragma once

#include <string>
#include <string_view>

namespace plat {

enum class QuoteStyle { kC, kJson };

std::string QuoteText(std::string_view utf8, QuoteStyle style = QuoteStyle::kC);

}  // namespace plat
