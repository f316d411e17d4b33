// zav-cappeer: the CAP call server stand-in as a program.
//
// Listens on --address (default 127.0.0.1) and --port (default 0: a free
// one; the chosen port is printed as "listening ADDRESS PORT"), serves the
// accounts given with --account, logs every received document on standard
// output, and reads commands from standard input until SIGINT or SIGTERM:
//   push USER REMOTE STATE PERSONALITY CALLID   a call event document
//   close USER                                  shut the user's connection down
//   reset USER                                  drop it with a reset
//   silence-request N                           leave the next N registerRequests unanswered
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>

#include "platform/base/version.h"
#include "sim/cap/cap_server.h"

namespace {

volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

void Usage(std::FILE* out) {
  std::fputs(
      "usage: zav-cappeer [--address A] [--port P] [--account ID:PASSWORD[:UID]]...\n"
      "                   [--nonce TEXT | --no-nonce] [--no-call-events]\n"
      "The CAP call server stand-in: answers registration (nonce and password proof),\n"
      "keep-alive and call actions, and pushes call events. Prints every document it\n"
      "receives. Commands on standard input:\n"
      "  push USER REMOTE STATE PERSONALITY CALLID\n"
      "  close USER     (end of stream)\n"
      "  reset USER     (connection reset)\n"
      "  silence-request N\n"
      "Runs until SIGINT or SIGTERM.\n",
      out);
}

}  // namespace

int main(int argc, char** argv) {
  plat::AnswerVersion(argc, argv, "zav-cappeer");
  std::string address = "127.0.0.1";
  int port = 0;
  sim::CapServer server;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        Usage(stderr);
        std::exit(1);
      }
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      Usage(stdout);
      return 0;
    } else if (a == "--address") {
      address = next();
    } else if (a == "--port") {
      port = std::atoi(next().c_str());
    } else if (a == "--account") {
      const std::string v = next();
      const auto c1 = v.find(':');
      if (c1 == std::string::npos) {
        Usage(stderr);
        return 1;
      }
      const auto c2 = v.find(':', c1 + 1);
      sim::CapAccount acc;
      acc.id = v.substr(0, c1);
      acc.password = v.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1);
      if (c2 != std::string::npos) acc.userUid = v.substr(c2 + 1);
      server.AddAccount(acc);
    } else if (a == "--nonce") {
      server.SetNonce(next());
    } else if (a == "--no-nonce") {
      server.SetNonce(std::nullopt);
    } else if (a == "--no-call-events") {
      server.SetCallEvents(false);
    } else {
      Usage(stderr);
      return 1;
    }
  }
  std::mutex outMu;
  server.SetObserver([&](const sim::CapReceived& r) {
    std::lock_guard lock(outMu);
    std::printf("recv #%d %s", r.connection, r.commandType.c_str());
    if (!r.id.empty()) std::printf(" id=%s", r.id.c_str());
    if (!r.userUid.empty()) std::printf(" userUid=%s", r.userUid.c_str());
    if (!r.actionType.empty()) std::printf(" action=%s", r.actionType.c_str());
    if (!r.actionParam.empty()) std::printf(" param=%s", r.actionParam.c_str());
    std::printf("\n");
    std::fflush(stdout);
  });
  if (int rc = server.Start(address, port); rc != 0) {
    std::fprintf(stderr, "zav-cappeer: cannot listen on %s:%d (error %d)\n", address.c_str(), port,
                 rc);
    return 1;
  }
  // Started in the background of an interactive shell, a read of the terminal
  // would stop the process (SIGTTIN) and with it the whole stand-in; ignored,
  // the read fails and counts as the end of the commands, and serving goes on.
  signal(SIGTTIN, SIG_IGN);
  signal(SIGINT, OnSignal);
  signal(SIGTERM, OnSignal);
  {
    std::lock_guard lock(outMu);
    std::printf("listening %s %d\n", server.address().c_str(), server.port());
    std::fflush(stdout);
  }
  std::string pending;
  bool eof = false;
  while (!g_stop) {
    pollfd p{0, POLLIN, 0};
    if (eof || poll(&p, 1, 200) <= 0) {
      if (eof) poll(nullptr, 0, 200);
      continue;
    }
    char buf[512];
    const ssize_t n = read(0, buf, sizeof buf);
    if (n <= 0) {
      eof = true;
      continue;
    }
    pending.append(buf, static_cast<std::size_t>(n));
    for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
      std::istringstream line(pending.substr(0, nl));
      pending.erase(0, nl + 1);
      std::string cmd;
      line >> cmd;
      bool ok = true;
      if (cmd == "push") {
        std::string user;
        sim::CapCall call;
        line >> user >> call.remoteNumber >> call.state >> call.personality >> call.callId;
        ok = server.PushCall(user, call);
      } else if (cmd == "close" || cmd == "reset") {
        std::string user;
        line >> user;
        ok = cmd == "close" ? server.Close(user) : server.Reset(user);
      } else if (cmd == "silence-request") {
        int count = 0;
        line >> count;
        server.SilenceRegisterRequests(count);
      } else if (!cmd.empty()) {
        ok = false;
      }
      if (!ok) {
        std::lock_guard lock(outMu);
        std::fprintf(stderr, "zav-cappeer: command failed: %s\n", cmd.c_str());
      }
    }
  }
  server.Stop();
  return 0;
}
