// Private-profile (INI) files with the Windows behaviour the components rely on.
//
// Reading: section and key names are compared without regard to case; blanks
// around names and values are dropped; a value in matching single or double
// quotes loses them; lines starting with ';' are comments. The result is cut
// to the buffer size minus one and always zero-terminated. A missing file,
// section or key yields the default.
// Writing creates the file and the section as needed, replaces the key's line
// in place and keeps every other line as it was; the file is replaced
// atomically (written beside, then renamed). A null key deletes the section, a
// null value deletes the key. Paths are plain file system paths.
#pragma once

#include <string>
#include <vector>

#include "platform/base/wintypes.h"

// Returns the number of bytes copied, not counting the terminating zero.
// A null section lists the section names, a null key the section's key names,
// each zero-terminated, the list ending with a second zero.
DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                               char* out, DWORD size, const char* file);

// The value read as a decimal number (leading sign and digits; no digits: 0),
// or defaultValue when the key is missing.
UINT GetPrivateProfileIntA(const char* section, const char* key, int defaultValue,
                           const char* file);

BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                const char* file);

// The section names, each zero-terminated, the list ending with a second zero.
DWORD GetPrivateProfileSectionNamesA(char* out, DWORD size, const char* file);

namespace plat {

// Convenience forms for C++ callers.
std::vector<std::string> IniSectionNames(const std::string& file);
std::string IniRead(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& defaultValue);

}  // namespace plat
