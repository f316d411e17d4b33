// A registration tool for the registrar's tests: appends one line per run to
// the file named by PELMARK_STUB_LOG, holding the working folder, the name it
// was run by and then every argument, separated by tabs. It exits with status
// 5 when the text in PELMARK_STUB_FAIL occurs in an argument, else with 0.
// With PELMARK_STUB_LINGER set, it first starts a process of its own that
// writes its pid to that file, and then both sleep a minute (a tool that
// hangs and leaves a helper behind).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  char cwd[4096];
  std::string line = ::getcwd(cwd, sizeof cwd) ? cwd : "?";
  const char* fail = std::getenv("PELMARK_STUB_FAIL");
  bool failing = false;
  for (int i = 0; i < argc; ++i) {
    line += '\t';
    line += argv[i];
    if (i > 0 && fail && *fail && std::strstr(argv[i], fail)) failing = true;
  }
  line += '\n';
  const char* log = std::getenv("PELMARK_STUB_LOG");
  if (!log) return 2;
  std::FILE* f = std::fopen(log, "a");
  if (!f) return 2;
  std::fputs(line.c_str(), f);
  std::fclose(f);
  if (const char* linger = std::getenv("PELMARK_STUB_LINGER"); linger && *linger) {
    if (fork() == 0) {
      if (std::FILE* p = std::fopen(linger, "w")) {
        std::fprintf(p, "%d\n", static_cast<int>(getpid()));
        std::fclose(p);
      }
      sleep(60);
      _exit(0);
    }
    sleep(60);
  }
  return failing ? 5 : 0;
}
