// drovelhost: drives libDrovel.so from a script or standard input and prints
// every notice it posts (see drovel_host.h for the commands).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "hosts/drovel/drovel_host.h"
#include "platform/base/folders.h"
#include "platform/base/program_args.h"
#include "platform/base/version.h"

namespace {

// The caller picks the stream: asked-for help goes to stdout with status 0, while a bad argument
// sends the same text to stderr with status 1.
void Usage(std::FILE* out) {
  std::fputs(
      "usage: drovelhost [--library NAME] [--event-msg N] [--error-msg N] [SCRIPT|-]\n"
      "Loads the CAP call-control library (default Drovel.dll, that is libDrovel.so in\n"
      "the current folder), runs the commands of SCRIPT (standard input when missing\n"
      "or -) and prints every notice the library posts to the host's window.\n"
      "Commands:\n"
      "  login SERVER PORT USER PASSWORD   logout USER   logout-all\n"
      "  dial USER [NUMBER]   redial USER\n"
      "  hold USER CALLID   answer USER CALLID   hangup USER CALLID\n"
      "  wait TEXT [SECONDS]   until a notice holding TEXT arrives (default 10 s)\n"
      "  sleep MS   quit (at once, without LogoutAll)\n"
      "Message numbers default to 1025 (events) and 1026 (errors).\n"
      "Exit status: 0 done, 1 usage, bad command or no library, 2 a wait timed out.\n",
      out);
  std::fputs(plat::FileLookupHelp(), out);
}

}  // namespace

int main(int argc, char** argv) {
  plat::AnswerVersion(argc, argv, "drovelhost");
  const std::vector<std::string> args = plat::ProgramArguments(argc, argv);
  std::string library = "Drovel.dll", script = "-";
  int eventMsg = 1025, errorMsg = 1026;
  // Starts at 1 because element 0 is the program's own name.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the word after the option by advancing i, so the loop does not see that word again as
    // a script name. At the end of the list it gives null, the option's condition fails, and the
    // word falls through to the usage error: "--library" alone exits with 1.
    auto next = [&]() -> const char* { return i + 1 < args.size() ? args[++i].c_str() : nullptr; };
    const char* v = nullptr;
    if (a == "--help" || a == "-h") {
      Usage(stdout);
      return 0;
    } else if (a == "--library" && (v = next())) {
      library = v;
    } else if (a == "--event-msg" && (v = next())) {
      eventMsg = std::atoi(v);
    } else if (a == "--error-msg" && (v = next())) {
      errorMsg = std::atoi(v);
    } else if (a.empty() || (a[0] == '-' && a != "-")) {
      // A lone "-" is not an option here; it goes on to the next branch as the script name for
      // standard input.
      Usage(stderr);
      return 1;
    } else {
      // With several script names the last one wins.
      script = a;
    }
  }
  drovelhost::DrovelHost host(eventMsg, errorMsg, stdout);
  std::string error;
  // The library is loaded before the script is opened, so when both are wrong the library's error
  // is the one reported.
  if (!host.Load(library, &error)) {
    std::fprintf(stderr, "drovelhost: %s\n", error.c_str());
    return 1;
  }
  // What Run returns becomes the exit status.
  if (script == "-") return host.Run(std::cin);
  std::ifstream in(script);
  if (!in) {
    std::fprintf(stderr, "drovelhost: cannot read %s\n", script.c_str());
    return 1;
  }
  return host.Run(in);
}
