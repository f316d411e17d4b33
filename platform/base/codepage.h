// ANSI code page conversions.
//
// The process has one ANSI code page: 949 unless the environment variable
// ZAV_ANSI_CODEPAGE names another (read once, at the first use), or
// SetAnsiCodePage changed it. Text inside the components and on every wire is
// bytes of that code page; wide strings are UTF-16 in the machine's byte order.
// Conversions go through iconv (on Windows, the system's MultiByteToWideChar
// and WideCharToMultiByte, with the same results). Characters that the target cannot represent
// become '?', as the Windows default character does; malformed input bytes are
// replaced the same way (one '?' per bad byte, or per bad UTF-16 unit), never
// dropped silently; a character cut off at the end of the input becomes one '?'.
//
// Supported code pages: 949 (Korean), 932, 936, 950, 1250 to 1258 and 65001
// (UTF-8). SetAnsiCodePage ignores any other number and keeps the current page,
// and so does an unknown ZAV_ANSI_CODEPAGE (949 stays).
//
// Every function may be called from any thread; each thread keeps its own iconv
// descriptors.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plat {

int AnsiCodePage();
void SetAnsiCodePage(int codePage);
// True when codePage is one of the supported pages above.
bool IsSupportedCodePage(int codePage);

std::string WideToAnsi(std::u16string_view text);
std::u16string AnsiToWide(std::string_view text);
std::string Utf8ToAnsi(std::string_view text);
std::string AnsiToUtf8(std::string_view text);
std::u16string Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::u16string_view text);

// True when b starts a double-byte character in the process code page.
// Single-byte pages and UTF-8 have no lead bytes.
bool IsDBCSLeadByte(unsigned char b);

// Characters in an ANSI text: a double-byte character counts once (a lead byte
// at the very end counts as one character). For UTF-8 every sequence counts
// once (each byte that is not a continuation byte starts one).
std::size_t AnsiCharCount(std::string_view text);

}  // namespace plat
