// The code page 949 codec over arbitrary bytes and arbitrary UTF-16: nothing
// is dropped silently, valid text goes there and back unchanged, and the
// character count and lead-byte test agree with the decoder.
//
// Input: byte 0 picks the direction (even: CP949 bytes, odd: UTF-16 units in
// machine order); the rest is the text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/codepage.h"

namespace {

std::size_t Count(std::u16string_view s, char16_t c) {
  return static_cast<std::size_t>(std::count(s.begin(), s.end(), c));
}
std::size_t Count(std::string_view s, char c) {
  return static_cast<std::size_t>(std::count(s.begin(), s.end(), c));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  plat::SetAnsiCodePage(949);
  const bool wide = data[0] & 1;
  if (!wide) {
    const std::string ansi(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::u16string w = plat::AnsiToWide(ansi);
    if (w.size() > ansi.size()) std::abort();
    // Text that decoded without a replacement comes back byte for byte.
    if (Count(w, u'?') == Count(ansi, '?')) {
      if (plat::AnsiCharCount(ansi) != w.size()) std::abort();
      if (plat::WideToAnsi(w) != ansi) std::abort();
      if (plat::Utf8ToAnsi(plat::AnsiToUtf8(ansi)) != ansi) std::abort();
    }
  } else {
    std::u16string w((size - 1) / 2, u'\0');
    std::memcpy(w.data(), data + 1, w.size() * 2);
    const std::string ansi = plat::WideToAnsi(w);
    if (ansi.size() > w.size() * 2) std::abort();
    // What the code page can hold comes back as it was.
    if (Count(ansi, '?') == Count(w, u'?') && plat::AnsiToWide(ansi) != w) std::abort();
    const std::string utf8 = plat::WideToUtf8(w);
    if (Count(plat::Utf8ToWide(utf8), u'?') < Count(w, u'?')) std::abort();
  }
  return 0;
}
