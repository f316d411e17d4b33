/*
 * Serves the version string fixed at compile time by ZAV_VERSION; AnswerVersion returns untouched
 * unless the first argument is exactly --version.
 */
#include "platform/base/version.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace plat {

const char* SuiteVersion() { return ZAV_VERSION; }

void AnswerVersion(int argc, char** argv, const char* program) {
  if (argc < 2 || std::strcmp(argv[1], "--version") != 0) return;
  std::printf("%s (zav) %s\n", program, SuiteVersion());
  std::fflush(stdout);
  std::exit(0);
}

}  // namespace plat
