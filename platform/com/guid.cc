/*
 * Converts GUIDs to and from their braced text and orders them. Both ParseGuid overloads share one
 * template, and the wide formatter widens the result of the narrow one. Outside Windows the
 * ole32-style functions are built on these and turn a failed parse into the HRESULT each of them
 * reports.
 */
#include "platform/com/guid.h"

#include <cstdio>
#include <cstring>
#include <tuple>

#include "platform/com/module.h"

namespace plat::com {
namespace {

// Returns -1 for a non-digit, which keeps it apart from the valid value 0.
int HexValue(char16_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

template <class Char>
std::optional<GUID> ParseBraced(std::basic_string_view<Char> s) {
  // {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}
  if (s.size() != 38 || s[0] != '{' || s[37] != '}') return std::nullopt;
  // Groups of 8, 4, 4 and 4 digits put the dashes at these indexes; the length check above keeps
  // them in range.
  static constexpr int kDashes[] = {9, 14, 19, 24};
  for (int d : kDashes)
    if (s[d] != '-') return std::nullopt;
  BYTE bytes[16];
  int n = 0;
  for (std::size_t i = 1; i < 37;) {
    if (s[i] == '-') {
      ++i;
      continue;
    }
    // The loop stops before index 37, so s[i + 1] reaches the closing brace at most, which is not
    // a hex digit.
    int hi = HexValue(s[i]), lo = HexValue(s[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes[n++] = static_cast<BYTE>(hi << 4 | lo);
    i += 2;
  }
  // Extra dashes can slip through the loop: two in place of one digit pair are both skipped and
  // leave only 15 bytes.
  if (n != 16) return std::nullopt;
  GUID g;
  // The text has the highest byte first, so shifting gives the right numbers on any byte order;
  // Data4 is plain bytes and keeps the text order.
  g.Data1 = DWORD(bytes[0]) << 24 | DWORD(bytes[1]) << 16 | DWORD(bytes[2]) << 8 | bytes[3];
  g.Data2 = static_cast<WORD>(bytes[4] << 8 | bytes[5]);
  g.Data3 = static_cast<WORD>(bytes[6] << 8 | bytes[7]);
  std::memcpy(g.Data4, bytes + 8, 8);
  return g;
}

}  // namespace

std::optional<GUID> ParseGuid(std::string_view text) { return ParseBraced(text); }
std::optional<GUID> ParseGuid(std::u16string_view text) { return ParseBraced(text); }

std::string FormatGuid(REFGUID g) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

std::u16string FormatGuidWide(REFGUID g) {
  std::string s = FormatGuid(g);
  return std::u16string(s.begin(), s.end());
}

bool GuidLess::operator()(REFGUID a, REFGUID b) const {
  if (a.Data1 != b.Data1) return a.Data1 < b.Data1;
  if (a.Data2 != b.Data2) return a.Data2 < b.Data2;
  if (a.Data3 != b.Data3) return a.Data3 < b.Data3;
  return std::memcmp(a.Data4, b.Data4, 8) < 0;
}

}  // namespace plat::com

// The system's ole32 has these on Windows.
#ifndef _WIN32
int StringFromGUID2(REFGUID guid, LPOLESTR out, int cchMax) {
  // 38 characters and the terminating zero need 39 units; a smaller buffer is left untouched.
  if (!out || cchMax < 39) return 0;
  std::u16string s = plat::com::FormatGuidWide(guid);
  std::memcpy(out, s.c_str(), (s.size() + 1) * sizeof(OLECHAR));
  return static_cast<int>(s.size() + 1);
}

HRESULT IIDFromString(LPCOLESTR text, IID* out) {
  if (!out) return E_POINTER;
  if (!text) return E_INVALIDARG;
  auto g = plat::com::ParseGuid(std::u16string_view(text));
  if (!g) return E_INVALIDARG;
  *out = *g;
  return S_OK;
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* out) {
  if (!out) return E_POINTER;
  if (!text) return CO_E_CLASSSTRING;
  // An opening brace settles the choice: malformed braced text fails here and is not tried as a
  // ProgID.
  if (text[0] == u'{') {
    auto g = plat::com::ParseGuid(std::u16string_view(text));
    if (!g) return CO_E_CLASSSTRING;
    *out = *g;
    return S_OK;
  }
  return CLSIDFromProgID(text, out);
}
#endif  // !_WIN32
