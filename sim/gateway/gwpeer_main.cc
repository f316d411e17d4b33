// zav-gwpeer: the operator's gateway and web host, until interrupted.

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

#include "platform/base/codepage.h"
#include "platform/base/version.h"
#include "protocol/codes.h"
#include "protocol/packet_log.h"
#include "sim/gateway/gateway_peer.h"
#include "sim/gateway/gateway_script.h"

namespace {

// Goes to stdout for --help and to stderr after a usage error. The command list is written by hand
// and has to follow GatewayScript::Apply; commands of the behaviours are not in it, as --help
// prints those from ScriptHelp.
const char kUsage[] =
    "usage: zav-gwpeer [--script FILE] [--cert-dir DIR] ADDRESS\n"
    "\n"
    "Serves the operator's PC-phone gateway on ADDRESS (a loopback address),\n"
    "ports 9326 to 9332, with its web host on 43212 (gateway-address lookup,\n"
    "/pcphoneweb/ pages, /voice/ files) and HTTPS on 8443 (client login),\n"
    "until interrupted. Every packet received and sent is printed with its\n"
    "operation and tag names; credentials and session keys are masked.\n"
    "Lines typed on standard input are run as script commands.\n"
    "\n"
    "options:\n"
    "  --script FILE   run the script FILE before serving (format below)\n"
    "  --cert-dir DIR  make the test certificate in DIR (made when missing;\n"
    "                  default: a fresh private folder); clients trust\n"
    "                  DIR/ca.pem\n"
    "  --help          this text\n"
    "\n"
    "script: one command per line, '#' comments, \"quotes\" keep blanks;\n"
    "OP and TAG by name (LOGIN, TAG_PHONE) or number; texts in UTF-8.\n"
    "  partner CODE PASSWORD [STATUS [DESCRIPTION]]   STATUS 0000 or 0001\n"
    "  account ID TYPE PASSWORD [token=T entry=N uid= sid= key= did= operator-did=\n"
    "          encoded-sid= united=Y]\n"
    "  phone ACCOUNT POSITION NUMBER [NAME] [TAG=VALUE ...]\n"
    "  identity POSITION ENTRY ...      PCs allowed for the phone (none: any)\n"
    "  refuse OP RESULT [TIMES]\n"
    "  fault OP no-answer|close|close-mid-answer|garbage|tags-past-end [TIMES]\n"
    "  answer OP TAG=VALUE ...          row OP TAG=VALUE ...      clear\n"
    "  silence none|answers|all         max-answer-body BYTES\n"
    "  public-address ADDRESS           heartbeat SECONDS [BODY]\n"
    "  login-push DELAY_MS OP TAG=VALUE ...\n"
    "  push OP TAG=VALUE ...            logout-noti RESULT REASON\n"
    "  raw TEXT (\\xHH escapes)          disconnect [CONNECTION]\n"
    "  client-login-refuse RESULT       client-login-reply TEXT\n"
    "  voice NAME FILE                  page PATH FILE\n";

// One printable line for a packet: names, masked credentials, texts in UTF-8.
std::string Describe(std::string_view packet) {
  // The fixed head is 10 bytes: operation in 0 to 2, sequence in 3 to 5, tags from 10 on. Shorter
  // data has no complete head, so it is shown as a length and its text; the check also keeps
  // substr(10) below from throwing.
  if (packet.size() < 10) {
    std::string line = std::to_string(packet.size());
    line.append(" bytes: ").append(packet);
    return line;
  }
  const int op = std::atoi(std::string(packet.substr(0, 3)).c_str());
  std::string line(vonaril::OpName(op));
  // An operation without a name is shown by its three characters as received, not by the number
  // atoi made of them.
  if (line.empty()) line.append("op ").append(packet.substr(0, 3));
  line.append(" seq ").append(packet.substr(3, 3));
  bool ok = true;
  // ok turns false when a tag runs past the end; the tags that were read are still printed, with a
  // note after them.
  const sim::WireTags tags = sim::ReadTags(packet.substr(10), &ok);
  for (const sim::WireTag& t : tags) {
    std::string name(vonaril::TagName(t.code));
    if (name.empty()) name = std::to_string(t.code);
    // The mask is chosen by tag code before the value is used, so a masked value never gets into
    // the line.
    std::string value = vonaril::IsMaskedTag(t.code) ? "****" : plat::AnsiToUtf8(t.value);
    for (char& c : value) {
      // Keeps a value with a line break from splitting the log line. The unsigned cast matters:
      // UTF-8 bytes such as 0xEB would be negative as signed char and turn into dots.
      if (static_cast<unsigned char>(c) < 0x20) c = '.';
    }
    line += " " + name + "=" + value;
  }
  if (!ok) line += " (tags run past the end)";
  return line;
}

}  // namespace

// Sets up in a fixed order: arguments, signals, certificate folder, peer and observer, script,
// then serving. Exit status is 2 for a bad command line or script, 1 when the folder or the
// address cannot be used, and 0 after --help or a stop signal.
int main(int argc, char** argv) {
  plat::AnswerVersion(argc, argv, "zav-gwpeer");
  std::string address, script, cert_dir;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument and advances i, so the loop does not read the value as an option. It
    // takes whatever follows, even a word that starts with '-'.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "zav-gwpeer: %s needs a value\n", arg.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::fputs("feature commands:\n", stdout);
      // The behaviours are created just to ask for their help lines; no peer or address is needed.
      for (const sim::BehaviourFactory& make : sim::DefaultBehaviours())
        for (const std::string& line : make()->ScriptHelp()) std::printf("  %s\n", line.c_str());
      return 0;
    } else if (arg == "--script") {
      script = value();
    } else if (arg == "--cert-dir") {
      cert_dir = value();
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "zav-gwpeer: unknown option %s\n%s", arg.c_str(), kUsage);
      return 2;
    } else if (address.empty()) {
      address = arg;
    } else {
      std::fputs("zav-gwpeer: one ADDRESS only\n", stderr);
      return 2;
    }
  }
  if (address.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  // Started in the background of an interactive shell, a read of the terminal
  // would stop the process (SIGTTIN) and with it the whole stand-in; ignored,
  // the read fails and counts as the end of the commands, and serving goes on.
  signal(SIGTTIN, SIG_IGN);
  // Every thread inherits the blocked signals; the main loop reads them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // Blocked signals stay pending and make sigfd readable, so Ctrl-C wakes the poll below and leads
  // to an orderly stop. Unblocked, their default action would end the process at once.
  const int sigfd = signalfd(-1, &stop_signals, SFD_CLOEXEC);

  // The certificate folder is made when missing, private to the user.
  if (!cert_dir.empty()) {
    std::error_code ec;
    // create_directories returns true only when it made a folder, so one that already existed
    // keeps its permissions.
    if (std::filesystem::create_directories(cert_dir, ec))
      std::filesystem::permissions(cert_dir, std::filesystem::perms::owner_all, ec);
    // Tested only while ec is clear, so an earlier error is the one reported. This catches an
    // existing folder that cannot be written to.
    if (!ec && ::access(cert_dir.c_str(), W_OK) != 0)
      ec = std::error_code(errno, std::generic_category());
    if (ec) {
      std::fprintf(stderr, "zav-gwpeer: cannot use the certificate folder %s: %s\n",
                   cert_dir.c_str(), ec.message().c_str());
      return 1;
    }
  }

  sim::GatewayPeerOptions options;
  options.cert_dir = cert_dir;
  sim::GatewayPeer peer(address, options);
  std::mutex print_mu;
  // Installed before the script runs and before Start, so the first connection is already
  // reported. The lock keeps each report whole, and the console loop takes the same lock for its
  // error messages.
  peer.SetObserver([&](const sim::PeerTraffic& t) {
    std::lock_guard<std::mutex> lock(print_mu);
    switch (t.kind) {
      case sim::PeerTraffic::kReceived:
        std::printf("[%d] <- %s\n", t.connection, Describe(t.bytes).c_str());
        break;
      case sim::PeerTraffic::kSent:
        std::printf("[%d] -> %s\n", t.connection, Describe(t.bytes).c_str());
        break;
      case sim::PeerTraffic::kOpened:
        // The size is given as the precision, so the bytes need no terminating null.
        std::printf("[%d] connected from %.*s\n", t.connection, static_cast<int>(t.bytes.size()),
                    t.bytes.data());
        break;
      case sim::PeerTraffic::kClosed:
        std::printf("[%d] closed\n", t.connection);
        break;
      case sim::PeerTraffic::kWeb:
        std::printf("web %.*s\n", static_cast<int>(t.bytes.size()), t.bytes.data());
        break;
    }
    // Shows each event at once even when stdout is a pipe or a file, which would otherwise be
    // buffered in blocks.
    std::fflush(stdout);
  });

  sim::GatewayScript commands(peer);
  std::string error;
  // Runs before Start, so clients meet the finished setup and a bad script ends the program before
  // it serves. The same object later runs the typed commands, which therefore share its folder and
  // its collected answers.
  if (!script.empty() && !commands.LoadFile(script, error)) {
    std::fprintf(stderr, "zav-gwpeer: %s\n", error.c_str());
    return 2;
  }
  if (!peer.Start()) {
    std::fprintf(stderr, "zav-gwpeer: cannot serve on %s (ports in use, or no certificate)\n",
                 address.c_str());
    return 1;
  }
  std::printf("gateway on %s:%d-%d, web host http://%s:%d, https://%s:%d\n", address.c_str(),
              sim::kGatewayFirstPort, sim::kGatewayFirstPort + sim::kGatewayPortCount - 1,
              address.c_str(), sim::kWebPeerHttpPort, address.c_str(), sim::kWebPeerHttpsPort);
  std::printf("certificate authority: %s\n", peer.CaFile().c_str());
  std::fflush(stdout);

  // Standard input comes second so that lowering count to 1 drops it and leaves the signals
  // watched.
  pollfd fds[2] = {{sigfd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  nfds_t count = 2;
  std::string pending;
  for (;;) {
    // A failed poll, for instance one interrupted by a signal, is retried before revents is looked
    // at.
    if (poll(fds, count, -1) < 0) continue;
    // The signal is not read from sigfd; its arrival alone ends the loop.
    if (fds[0].revents != 0) break;
    // Once count is 1, poll no longer updates fds[1], and its revents keeps the last value; the
    // count test stops that from causing another read. Testing for any event lets a hangup through
    // to read, which then reports the end.
    if (count > 1 && fds[1].revents != 0) {
      char buf[1024];
      const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
      if (n <= 0) {
        count = 1;  // standard input ended; serve on until a signal
        continue;
      }
      // A read may bring part of a line or several lines, so text waits here for its newline:
      // "refuse LO" followed by "GIN 3\n" runs as one command.
      pending.append(buf, static_cast<std::size_t>(n));
      for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
        const std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        // A bad typed line is reported and serving goes on, unlike a bad line in the --script
        // file.
        if (!commands.Apply(line, error)) {
          std::lock_guard<std::mutex> lock(print_mu);
          std::fprintf(stderr, "zav-gwpeer: %s\n", error.c_str());
        }
      }
    }
  }
  // The observer refers to print_mu, which is destroyed before peer when main returns, so the peer
  // is stopped while both still exist.
  peer.Stop();
  return 0;
}
