// Text forms of automation values for the dispatch shell's output.
//
// Every line the shell prints is built from these, so that scripts reading
// the output see one form per kind of value:
//   strings   "..." as UTF-8, with \" \\ \n \r \t and \xNN for the other
//             control characters; a null BSTR is printed as null
//   integers  decimal;  booleans  true / false;  VT_ERROR  error(0x8007000e)
//   empty     empty;    VT_NULL   null;  objects  object
// By-reference values are printed as the value they point at. Pure functions;
// any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/dispatch.h"

namespace zavsh {

// "..." with the escapes above; utf8 is taken byte for byte.
std::string QuoteText(std::string_view utf8);
std::string FormatVariant(const VARIANT& v);
// "0x8002000e": eight lower-case hex digits.
std::string FormatHresult(HRESULT hr);
// "0x65": a DISPID in hex without padding (negative ones as 32-bit values).
std::string FormatDispid(DISPID id);
// A parameter or return type for member listings: int, string, bool,
// variant, ... (VT_BYREF is dropped; the direction says it).
std::string TypeName(VARTYPE vt);

}  // namespace zavsh
