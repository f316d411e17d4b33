// ANSI code page conversions.
//
// The process has one ANSI code page: 949 unless the environment variable
// ZAV_ANSI_CODEPAGE names another, or SetAnsiCodePage changed it. Text inside
// the components and on every wire is bytes of that code page; wide strings are
// UTF-16. Conversions go through iconv. Characters that the target cannot
// represent become '?', as the Windows default character does; malformed input
// bytes are replaced the same way, never dropped silently. Thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plat {

int AnsiCodePage();
void SetAnsiCodePage(int codePage);

std::string WideToAnsi(std::u16string_view text);
std::u16string AnsiToWide(std::string_view text);
std::string Utf8ToAnsi(std::string_view text);
std::string AnsiToUtf8(std::string_view text);
std::u16string Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::u16string_view text);

// True when b starts a double-byte character in the process code page.
bool IsDBCSLeadByte(unsigned char b);

// Characters in an ANSI text: a double-byte character counts once (a lead byte
// at the very end counts as one character).
std::size_t AnsiCharCount(std::string_view text);

}  // namespace plat
