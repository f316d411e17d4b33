/*
 * Switches standard output and error to binary, then splits the wide command line and converts
 * each argument to UTF-8. If the split fails, the narrow argv is copied instead, with null entries
 * as empty strings.
 */
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/base/codepage.h"
#include "platform/base/program_args.h"
#include "platform/base/wintypes.h"
// shellapi.h needs the system's types first.
// clang-format off
#include <shellapi.h>
// clang-format on

namespace plat {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::string> args;
  int n = 0;
  if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n)) {
    for (int i = 0; i < n; ++i)
      args.push_back(WideToUtf8(reinterpret_cast<const char16_t*>(wide[i])));
    // The array and its strings are one block, freed by this single call.
    LocalFree(wide);
    return args;
  }
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
  return args;
}

}  // namespace plat
