// zav-filepeer: the update file server stand-in as a program.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/version.h"
#include "sim/files/file_peer.h"

namespace {

void Usage(std::FILE* out) {
  std::fprintf(out,
               "usage: zav-filepeer [--address A] [--port P] [--fault PATH=KIND]... RELEASE_DIR\n"
               "Serves RELEASE_DIR (files at its top and in Config/) at the update paths\n"
               "/NewDown/VersionInfo.Ini(.sig), /NewDown/UnZiped/[Config/]N and\n"
               "/NewDown/Ziped/[Config/]N.zip (zipped copies made on first request).\n"
               "  --address A   address to listen on (default 127.0.0.1)\n"
               "  --port P      port (default 0: any free port; printed at start)\n"
               "  --fault PATH=KIND  answer PATH with a fault; KIND is one of\n"
               "                404 500 short stall slow zip-size zip-minute zip-dotdot\n"
               "                zip-absolute zip-link zip-extra tampered trickle zip-folders\n"
               "Prints \"listening on URL\", then every request path, until SIGINT/SIGTERM.\n");
}

}  // namespace

// Parses the options, then starts the peer, sleeps until a signal and prints the collected request
// paths after Stop. Exit code 0 covers help and a normal shutdown; bad arguments and a failed
// Start give 1.
int main(int argc, char** argv) {
  plat::AnswerVersion(argc, argv, "zav-filepeer");
  std::string address = "127.0.0.1", release;
  int port = 0;
  std::vector<std::pair<std::string, sim::FileFault>> faults;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      Usage(stdout);
      return 0;
    } else if (a == "--address" && i + 1 < argc) {
      address = argv[++i];
    } else if (a == "--port" && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (a == "--fault" && i + 1 < argc) {
      std::string spec = argv[++i];
      // Splitting at the last '=' lets PATH itself contain one: "/a=b=404" gives path "/a=b" and
      // kind "404".
      auto eq = spec.rfind('=');
      sim::FileFault f;
      // The npos test must come first: npos + 1 wraps to 0, so the whole word would be parsed as a
      // kind.
      if (eq == std::string::npos || !sim::ParseFileFault(spec.substr(eq + 1), f)) {
        std::fprintf(stderr, "zav-filepeer: bad --fault %s\n", spec.c_str());
        return 1;
      }
      faults.emplace_back(spec.substr(0, eq), f);
    } else if (!a.empty() && a[0] != '-' && release.empty()) {
      // Only one directory is taken; a second one falls through to the usage error, as does an
      // option whose value is missing.
      release = a;
    } else {
      Usage(stderr);
      return 1;
    }
  }
  if (release.empty()) {
    Usage(stderr);
    return 1;
  }
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);  // the server's threads inherit the mask

  sim::FilePeer peer(release, address, port);
  // Faults are set before Start so that they already apply to the first request.
  for (const auto& [path, f] : faults) peer.SetFault(path, f);
  if (!peer.Start()) {
    std::fprintf(stderr, "zav-filepeer: cannot listen on %s\n", address.c_str());
    return 1;
  }
  std::printf("listening on %s\n", peer.BaseUrl().c_str());
  // Stdout to a pipe is fully buffered, so without the flush a parent waiting for the port would
  // see nothing while sigwait blocks.
  std::fflush(stdout);
  int sig = 0;
  sigwait(&set, &sig);
  peer.Stop();
  for (const auto& p : peer.Requests()) std::printf("GET %s\n", p.c_str());
  return 0;
}
