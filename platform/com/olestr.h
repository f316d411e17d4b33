// OLE text and the project's UTF-16 text (std::u16string) are the same units:
// OLECHAR is char16_t here and wchar_t (16 bits) on Windows. These views are
// the one place where the two are taken for each other.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/comtypes.h"

static_assert(sizeof(OLECHAR) == sizeof(char16_t), "OLE text is UTF-16");

namespace plat::com {

inline const OLECHAR* OleText(const char16_t* s) { return reinterpret_cast<const OLECHAR*>(s); }
inline OLECHAR* OleText(char16_t* s) { return reinterpret_cast<OLECHAR*>(s); }
inline const OLECHAR* OleText(const std::u16string& s) { return OleText(s.c_str()); }

inline const char16_t* U16Text(const OLECHAR* s) { return reinterpret_cast<const char16_t*>(s); }
// n units of s (s may be null when n is 0).
inline std::u16string_view U16View(const OLECHAR* s, std::size_t n) {
  return s ? std::u16string_view(U16Text(s), n) : std::u16string_view(u"", 0);
}
inline std::u16string_view U16View(const OLECHAR* s) {
  return s ? std::u16string_view(U16Text(s)) : std::u16string_view(u"", 0);
}

}  // namespace plat::com
