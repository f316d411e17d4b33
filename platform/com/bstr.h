// Automation strings (BSTR) and an owning wrapper.
//
// A BSTR points at UTF-16 text that is preceded by a 4-byte length in bytes
// and followed by a zero unit; a null BSTR is the empty string. Memory comes
// from malloc, so a BSTR allocated by one module may be freed by another of
// the same process. The functions are thread-safe; a given BSTR has one owner
// that frees it.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "platform/com/comtypes.h"
#include "platform/com/hresult.h"
#include "platform/com/olestr.h"

#ifndef _WIN32
using BSTR = OLECHAR*;

BSTR SysAllocString(const OLECHAR* text);
// len units copied from text (text may be null: the units stay zero).
BSTR SysAllocStringLen(const OLECHAR* text, UINT len);
// len bytes copied from data (may be null), then two zero bytes.
BSTR SysAllocStringByteLen(const char* data, UINT len);
// Replaces *target with a copy of text; FALSE (target unchanged) on failure.
INT SysReAllocString(BSTR* target, const OLECHAR* text);
INT SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT len);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);

// Task memory (what ProgIDFromCLSID and friends hand out).
void* CoTaskMemAlloc(std::size_t size);
void CoTaskMemFree(void* p);
#endif  // !_WIN32

namespace plat::com {

// Owns at most one BSTR. Move-only; copies are explicit (Copy()).
class BStr {
 public:
  BStr() = default;
  explicit BStr(std::u16string_view text);
  explicit BStr(const OLECHAR* text) : s_(text ? SysAllocString(text) : nullptr) {}
  // UTF-8 text, converted to UTF-16 (for tests and logs; ANSI text goes
  // through plat::AnsiToWide first).
  static BStr FromUtf8(std::string_view text);
  // Takes ownership of an existing BSTR.
  static BStr Attach(BSTR s) {
    BStr b;
    b.s_ = s;
    return b;
  }
  BStr(BStr&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
  BStr& operator=(BStr&& o) noexcept {
    if (this != &o) {
      SysFreeString(s_);
      s_ = std::exchange(o.s_, nullptr);
    }
    return *this;
  }
  BStr(const BStr&) = delete;
  BStr& operator=(const BStr&) = delete;
  ~BStr() { SysFreeString(s_); }

  BSTR get() const { return s_; }
  // For out-parameters: frees the current string and returns the slot.
  BSTR* out() {
    SysFreeString(s_);
    s_ = nullptr;
    return &s_;
  }
  BSTR Detach() { return std::exchange(s_, nullptr); }
  BSTR Copy() const { return s_ ? SysAllocStringLen(s_, SysStringLen(s_)) : nullptr; }
  UINT Length() const { return SysStringLen(s_); }
  bool IsNull() const { return s_ == nullptr; }
  std::u16string_view view() const { return U16View(s_, SysStringLen(s_)); }
  std::string Utf8() const;

 private:
  BSTR s_ = nullptr;
};

}  // namespace plat::com
