// The conversions of codepage.h on the system's MultiByteToWideChar and
// WideCharToMultiByte, giving the same results as the iconv version: '?' for
// each character the target cannot hold, each malformed byte (or lone UTF-16
// unit), and a character cut off at the end.
#include <cstring>

#include "platform/base/codepage.h"
#include "platform/base/codepage_table.h"
#include "platform/base/wintypes.h"

namespace plat {
namespace {

using codepage_detail::Current;
using codepage_detail::Lead;

bool IsAscii(std::string_view in) {
  for (unsigned char c : in)
    if (c >= 0x80) return false;
  return true;
}

wchar_t* W(char16_t* p) { return reinterpret_cast<wchar_t*>(p); }

// Converts a whole text, or returns false when the system refuses some of it.
bool StrictToWide(UINT page, std::string_view in, std::u16string& out) {
  out.clear();
  if (in.empty()) return true;
  const int n = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, in.data(),
                                    static_cast<int>(in.size()), nullptr, 0);
  if (n <= 0) return false;
  out.resize(static_cast<std::size_t>(n));
  return MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, in.data(), static_cast<int>(in.size()),
                             W(out.data()), n) == n;
}

// The bytes of the character that starts at in[0] by the page's rules.
std::size_t SequenceLength(Lead lead, std::string_view in) {
  const auto b = static_cast<unsigned char>(in[0]);
  switch (lead) {
    case Lead::k81toFE:
      return b >= 0x81 && b <= 0xFE ? 2 : 1;
    case Lead::kShiftJis:
      return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC) ? 2 : 1;
    case Lead::kUtf8Sequences:
      if (b >= 0xF0 && b <= 0xF4) return 4;
      if (b >= 0xE0 && b <= 0xEF) return 3;
      if (b >= 0xC2 && b <= 0xDF) return 2;
      return 1;
    case Lead::kNone:
      break;
  }
  return 1;
}

// True when the bytes after a lead byte at the end could still be the start
// of its character (the text was cut off), rather than malformed.
bool CutOff(Lead lead, std::string_view rest) {
  if (lead != Lead::kUtf8Sequences) return true;
  for (unsigned char c : rest)
    if (c < 0x80 || c > 0xBF) return false;
  return true;
}

// What the system gives for the bytes that iconv's tables leave undefined in
// the ANSI pages: C1 controls (0x80 of CP949, the holes of CP1252 ...) and
// CP932's private-use stand-ins for 0xA0 and 0xFD to 0xFF.
bool UndefinedInAnsi(char16_t c) {
  return (c >= 0x80 && c <= 0x9F) || (c >= 0xF8F0 && c <= 0xF8F3);
}

bool HasUndefined(std::u16string_view w) {
  for (char16_t c : w)
    if (UndefinedInAnsi(c)) return true;
  return false;
}

// Bytes of `page` to UTF-16. A character the page refuses gives one '?' and
// the walk goes on at its next byte.
std::u16string ToWide(UINT page, Lead lead, std::string_view in) {
  std::u16string out;
  const bool ansi = page != CP_UTF8;
  if (StrictToWide(page, in, out) && !(ansi && HasUndefined(out))) return out;
  out.clear();
  std::u16string one;
  for (std::size_t i = 0; i < in.size();) {
    const std::size_t len = SequenceLength(lead, in.substr(i));
    if (i + len > in.size() && CutOff(lead, in.substr(i + 1))) {
      out += u'?';
      break;
    }
    if (i + len <= in.size() && StrictToWide(page, in.substr(i, len), one) &&
        !(ansi && HasUndefined(one))) {
      out += one;
      i += len;
    } else {
      out += u'?';
      ++i;
    }
  }
  return out;
}

// UTF-16 to bytes of `page`. Lone surrogates become '?', and so does every
// character the page cannot hold (a pair counts once; C1 controls, which the
// system would pass through some pages, as in the other direction).
std::string FromWide(UINT page, std::u16string_view in) {
  std::u16string clean;
  clean.reserve(in.size());
  const bool utf8 = page == CP_UTF8;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char16_t c = in[i];
    const bool high = c >= 0xD800 && c <= 0xDBFF, low = c >= 0xDC00 && c <= 0xDFFF;
    if (high && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
      if (utf8) {
        clean += c;
        clean += in[i + 1];
      } else {
        clean += u'?';  // no ANSI page of the table holds a character beyond the BMP
      }
      ++i;
    } else if (high || low || (!utf8 && UndefinedInAnsi(c))) {
      clean += u'?';
    } else {
      clean += c;
    }
  }
  std::string out;
  if (clean.empty()) return out;
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const char* fallback = utf8 ? nullptr : "?";
  const int n = WideCharToMultiByte(page, flags, W(clean.data()), static_cast<int>(clean.size()),
                                    nullptr, 0, fallback, nullptr);
  if (n <= 0) return out;
  out.resize(static_cast<std::size_t>(n));
  WideCharToMultiByte(page, flags, W(clean.data()), static_cast<int>(clean.size()), out.data(), n,
                      fallback, nullptr);
  return out;
}

UINT Page() { return static_cast<UINT>(Current().id); }

}  // namespace

// Every supported page keeps ASCII as it is, so pure ASCII needs no call.

std::string WideToAnsi(std::u16string_view text) {
  bool ascii = true;
  for (char16_t c : text) ascii = ascii && c < 0x80;
  if (ascii) return std::string(text.begin(), text.end());
  return FromWide(Page(), text);
}

std::u16string AnsiToWide(std::string_view text) {
  if (IsAscii(text)) return std::u16string(text.begin(), text.end());
  return ToWide(Page(), Current().lead, text);
}

std::string Utf8ToAnsi(std::string_view text) {
  if (IsAscii(text)) return std::string(text);
  return FromWide(Page(), ToWide(CP_UTF8, Lead::kUtf8Sequences, text));
}

std::string AnsiToUtf8(std::string_view text) {
  if (IsAscii(text)) return std::string(text);
  return FromWide(CP_UTF8, ToWide(Page(), Current().lead, text));
}

std::u16string Utf8ToWide(std::string_view text) {
  if (IsAscii(text)) return std::u16string(text.begin(), text.end());
  return ToWide(CP_UTF8, Lead::kUtf8Sequences, text);
}

std::string WideToUtf8(std::u16string_view text) { return FromWide(CP_UTF8, text); }

}  // namespace plat
