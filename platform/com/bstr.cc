/*
 * Implements the BSTR allocation functions on malloc for systems without oleaut32, and the BStr
 * members that convert text. The allocating functions all end in AllocBytes, which writes the
 * length prefix that SysStringByteLen later reads back and SysFreeString steps over. Pointers from
 * elsewhere must therefore never reach those two.
 */
#include "platform/com/bstr.h"

#include <cstdlib>
#include <cstring>

#include "platform/base/codepage.h"

// The system's oleaut32 has these on Windows.
#ifndef _WIN32
namespace {

// Layout: [uint32 byte length][bytes][two zero bytes]; the BSTR points past
// the length.
BSTR AllocBytes(const void* data, std::size_t bytes) {
  // Keeps the length within its 32-bit prefix and the size sum below from wrapping. Two units take
  // 4 bytes, so their block is 4 + 4 + 2 = 10 bytes.
  if (bytes > 0xFFFFFFF0u) return nullptr;
  auto* block = static_cast<char*>(std::malloc(sizeof(std::uint32_t) + bytes + 2));
  if (!block) return nullptr;
  std::uint32_t len = static_cast<std::uint32_t>(bytes);
  std::memcpy(block, &len, sizeof len);
  char* text = block + sizeof len;
  if (data)
    std::memcpy(text, data, bytes);
  else
    std::memset(text, 0, bytes);
  text[bytes] = 0;
  text[bytes + 1] = 0;
  return reinterpret_cast<BSTR>(text);
}

std::size_t UnitLen(const OLECHAR* s) {
  std::size_t n = 0;
  while (s[n]) ++n;
  return n;
}

}  // namespace

BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  return AllocBytes(text, UnitLen(text) * sizeof(OLECHAR));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT len) {
  return AllocBytes(text, std::size_t(len) * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(const char* data, UINT len) { return AllocBytes(data, len); }

INT SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT len) {
  if (!target) return FALSE;
  // The copy is made before the old string is freed, so text may point into *target and a failed
  // allocation loses nothing.
  BSTR fresh = SysAllocStringLen(text, len);
  if (!fresh) return FALSE;
  SysFreeString(*target);
  *target = fresh;
  return TRUE;
}

INT SysReAllocString(BSTR* target, const OLECHAR* text) {
  if (!target) return FALSE;
  if (!text) {
    SysFreeString(*target);
    *target = nullptr;
    return TRUE;
  }
  return SysReAllocStringLen(target, text, static_cast<UINT>(UnitLen(text)));
}

void SysFreeString(BSTR text) {
  if (text) std::free(reinterpret_cast<char*>(text) - sizeof(std::uint32_t));
}

UINT SysStringByteLen(BSTR text) {
  if (!text) return 0;
  std::uint32_t len;
  std::memcpy(&len, reinterpret_cast<char*>(text) - sizeof len, sizeof len);
  return len;
}

// Division rounds down: a string of 5 bytes counts as 2 units.
UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

// malloc(0) may return null, so asking for one byte keeps null as a sign of failure only.
void* CoTaskMemAlloc(std::size_t size) { return std::malloc(size ? size : 1); }
void CoTaskMemFree(void* p) { std::free(p); }
#endif  // !_WIN32

namespace plat::com {

BStr::BStr(std::u16string_view text)
    : s_(SysAllocStringLen(OleText(text.data()), static_cast<UINT>(text.size()))) {}

BStr BStr::FromUtf8(std::string_view text) { return BStr(plat::Utf8ToWide(text)); }

std::string BStr::Utf8() const { return plat::WideToUtf8(view()); }

}  // namespace plat::com
