// zav-webpeer: serves the operator's web host stand-in until interrupted.

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/version.h"
#include "sim/web/test_certificate.h"
#include "sim/web/web_peer.h"

namespace {

// Goes to standard output for --help, but to standard error when the command line is wrong.
const char kUsage[] =
    "usage: zav-webpeer [options] ADDRESS\n"
    "\n"
    "Serves the operator's web host on ADDRESS (a loopback address such as\n"
    "127.0.0.1) until interrupted. GET /pcphone/gwIPInfo.jsp answers with\n"
    "\"GW_IP=<gateway address>\" and a line feed. Every request is printed.\n"
    "\n"
    "options:\n"
    "  --port N          HTTP port (default 43212)\n"
    "  --gw-ip ADDR      gateway address the lookup names (default ADDRESS)\n"
    "  --status N        HTTP status of the lookup answer (default 200)\n"
    "  --body TEXT       whole lookup answer instead of the GW_IP line\n"
    "  --tls-dir DIR     also serve HTTPS: make a test authority and a server\n"
    "                    certificate for ADDRESS in DIR (created 0700); clients\n"
    "                    trust DIR/ca.pem\n"
    "  --https-port N    HTTPS port (default 8443)\n"
    "  --help            this text\n";

// The whole text must be a decimal number from 1 to 65535: "80x" stops before the end, and "70000"
// parses but is out of range. The number may already be stored in port when false is returned, so
// callers must not go on with it.
bool ParsePort(const char* text, int& port) {
  const char* end = text + std::strlen(text);
  auto [p, ec] = std::from_chars(text, end, port);
  return ec == std::errc() && p == end && port > 0 && port < 65536;
}

}  // namespace

int main(int argc, char** argv) {
  plat::AnswerVersion(argc, argv, "zav-webpeer");
  std::string address, gw_ip, body, tls_dir;
  int port = sim::kWebPeerHttpPort, https_port = sim::kWebPeerHttpsPort, status = 200;
  bool have_body = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the next argument as it stands, even one that begins with a dash, and moves i past it
    // so that the loop does not read it again. Exit code 2 stands for a wrong command line
    // throughout, 1 for a failure while setting up.
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "zav-webpeer: %s needs a value\n", arg.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--port") {
      // The comma expression prints the message and then returns 2.
      if (!ParsePort(value(), port)) return std::fputs("zav-webpeer: bad --port\n", stderr), 2;
    } else if (arg == "--https-port") {
      if (!ParsePort(value(), https_port)) {
        return std::fputs("zav-webpeer: bad --https-port\n", stderr), 2;
      }
    } else if (arg == "--status") {
      // Shares the port parser for its strict number check, then narrows the range to three
      // digits.
      if (!ParsePort(value(), status) || status < 100 || status > 999) {
        return std::fputs("zav-webpeer: bad --status\n", stderr), 2;
      }
    } else if (arg == "--gw-ip") {
      gw_ip = value();
    } else if (arg == "--body") {
      body = value();
      // A separate flag, because --body "" is a valid request for an empty answer.
      have_body = true;
    } else if (arg == "--tls-dir") {
      tls_dir = value();
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "zav-webpeer: unknown option %s\n%s", arg.c_str(), kUsage);
      return 2;
    } else if (address.empty()) {
      address = arg;
    } else {
      std::fprintf(stderr, "zav-webpeer: one ADDRESS only\n");
      return 2;
    }
  }
  if (address.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  // The listeners' threads inherit this mask; the main thread takes the
  // signals with sigwait below.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // Must come before any thread exists. A thread with these signals unblocked could receive one
  // and end the process by default action. A signal that arrives during setup stays pending until
  // sigwait takes it.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  sim::WebPeer peer(address, port);
  if (!tls_dir.empty()) {
    // An existing folder is reused. Only the last part of the path is created, so its parent must
    // exist.
    if (mkdir(tls_dir.c_str(), 0700) != 0 && errno != EEXIST) {
      std::perror(("zav-webpeer: " + tls_dir).c_str());
      return 1;
    }
    // The certificate names ADDRESS, so clients have to connect by exactly that address.
    auto cert = sim::MakeTestCertificate(tls_dir, address);
    if (!cert) {
      std::fprintf(stderr, "zav-webpeer: cannot make a certificate in %s\n", tls_dir.c_str());
      return 1;
    }
    // Comes before the observer loop below, which otherwise would find no HTTPS listener.
    peer.EnableHttps({cert->cert_file, cert->key_file}, https_port);
    std::printf("certificate authority: %s\n", cert->ca_file.c_str());
  }
  if (have_body) {
    // A given body takes precedence over --gw-ip; the status applies either way.
    peer.SetLookupAnswer(status, body);
  } else {
    peer.SetLookupAnswer(status, "GW_IP=" + (gw_ip.empty() ? address : gw_ip) + "\n");
  }
  // The second entry is null when --tls-dir was not given.
  for (sim::WebListener* l : {&peer.Http(), peer.Https()}) {
    if (l == nullptr) continue;
    // Runs on worker threads, possibly several at once. Each request is printed with a single
    // printf call, so lines do not mix.
    l->SetObserver([tls = l->tls()](const sim::WebRequest& r) {
      std::printf("%s %s %s %s\n", tls ? "https" : "http", r.remote_address.c_str(),
                  r.method.c_str(), r.target.c_str());
      // Output to a pipe or file is buffered in blocks; without the flush, requests would appear
      // late.
      std::fflush(stdout);
    });
  }
  if (!peer.Start()) {
    std::fprintf(stderr, "zav-webpeer: cannot listen on %s\n", address.c_str());
    return 1;
  }
  // ParsePort refuses 0, so the port printed is the one actually bound.
  std::printf("serving http://%s:%d%s\n", address.c_str(), port, sim::kLookupPath);
  if (peer.Https()) std::printf("serving https://%s:%d/\n", address.c_str(), https_port);
  std::fflush(stdout);

  int sig = 0;
  // Waits for either signal in ordinary code rather than in a signal handler, so the Stop below
  // may lock and join threads.
  sigwait(&stop_signals, &sig);
  peer.Stop();
  return 0;
}
