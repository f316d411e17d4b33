// Private-profile (INI) files with the Windows behaviour the components rely on.
//
// Reading: section and key names are compared without regard to case; blanks
// around names and values are dropped; a value in matching single or double
// quotes loses them; lines starting with ';' are comments; the first
// occurrence of a key wins. The result is cut to the buffer size minus one and
// always zero-terminated. A missing file, section or key yields the default
// (for the Windows-shaped function without its trailing blanks; null: "").
// Writing creates the file and the section as needed, replaces the key's line
// in place and keeps every other line as it was, byte for byte and with its
// line end (a new file gets CR LF); the file is replaced atomically (written
// beside, then renamed; its mode is kept, a new file gets 0600). A null key
// deletes the section, a null value deletes the key. A write is refused
// (FALSE, file untouched) when a name or the value holds CR or LF, a section
// name holds ']', or a key name holds '=' or starts with '[' or ';': such
// entries would not read back as written. Text is bytes of the ANSI code page;
// nothing is converted. Paths are plain file system paths.
// See ini_text.h for how lines are classed.
//
// Files are read anew at every call (no cache), so a change by another process
// is seen at once. Any thread may call; writes within one process are
// serialised, writes by two processes at the same moment may lose one of them.
#pragma once

#include <string>
#include <vector>

#include "platform/base/wintypes.h"

#ifndef _WIN32
// (On Windows the four functions below are the system's own.)
// Returns the number of bytes copied, not counting the terminating zero
// (size - 1 when the value was cut).
// A null section lists the section names, a null key the section's key names
// (none when the section is missing), each zero-terminated, the list ending
// with a second zero; a list that does not fit is cut and still ends with two
// zeros, and the return value is then size - 2.
DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                               char* out, DWORD size, const char* file);

// The value read as a number: leading blanks, an optional sign, then decimal
// digits or "0x" and hex digits; parsing stops at the first other character;
// no digits give 0; the value is clamped to the 32-bit signed range.
// defaultValue when the key is missing or its value is empty, as on Windows.
UINT GetPrivateProfileIntA(const char* section, const char* key, int defaultValue,
                           const char* file);

BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                const char* file);

// The section names, each zero-terminated, the list ending with a second zero.
DWORD GetPrivateProfileSectionNamesA(char* out, DWORD size, const char* file);
#endif  // _WIN32

namespace plat {

// Convenience forms for C++ callers: no length limit, the default as given.
std::vector<std::string> IniSectionNames(const std::string& file);
std::vector<std::string> IniKeyNames(const std::string& file, const std::string& section);
std::string IniRead(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& defaultValue);
int IniReadInt(const std::string& file, const std::string& section, const std::string& key,
               int defaultValue);
bool IniWrite(const std::string& file, const std::string& section, const std::string& key,
              const std::string& value);

}  // namespace plat
