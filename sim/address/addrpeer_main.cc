// zav-addrpeer: the address-refinement engine, until interrupted.

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/base/codepage.h"
#include "platform/base/text_quote.h"
#include "platform/base/version.h"
#include "sim/address/address_engine.h"

namespace {

const char kUsage[] =
    "usage: zav-addrpeer [options] ADDRESS [PORT]\n"
    "\n"
    "Serves the address-refinement engine on ADDRESS:PORT (PORT 0 or none: a\n"
    "free port, printed at start) until interrupted. Each connection is one\n"
    "query: one 395-byte request, printed, then the scripted reply.\n"
    "Texts are UTF-8 here and CP949 on the wire.\n"
    "\n"
    "reply:\n"
    "  --candidate TEXT   one candidate record (repeat for more; order kept)\n"
    "  --total N          total-candidates field (default: the candidates)\n"
    "  --blocks N         records-in-this-reply field (default: the candidates)\n"
    "  --next C           next-block flag (default N)\n"
    "  --result CODE      result code (default 000000)\n"
    "  --message TEXT     result message\n"
    "  --length TEXT      the six bytes of the data length, as given (e.g. abc123)\n"
    "delivery:\n"
    "  --split N[,N...]   send the reply in pieces of these sizes (rest in one)\n"
    "  --delay MS         pause before each piece but the first\n"
    "  --close-after N    close once N bytes of the reply went out\n"
    "  --silent           take the request and answer nothing\n"
    "  --listen-after MS  take the port now, listen only after MS\n"
    "  --help             this text\n";

// Exits with 2 for a wrong command line; a failed start makes main return 1 instead.
[[noreturn]] void Usage(const std::string& why) {
  std::fprintf(stderr, "zav-addrpeer: %s\n%s", why.c_str(), kUsage);
  std::exit(2);
}

// The whole text must be a decimal number: "7x" stops at the x and is refused, and so is "-1".
// Empty text needs its own test, because strtol then leaves end on the terminator, just as after a
// full match.
long Number(const std::string& option, const std::string& text) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < 0) Usage(option + " needs a number, not " + text);
  return v;
}

// Turns wire bytes back into UTF-8 and quotes them for the request line.
std::string Shown(const std::string& ansi) { return plat::QuoteText(plat::AnsiToUtf8(ansi)); }

}  // namespace

int main(int argc, char** argv) {
  plat::AnswerVersion(argc, argv, "zav-addrpeer");
  sim::EngineReply reply;
  std::string address;
  int port = 0;
  long listen_after = 0;
  bool have_port = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Moves i on to the value, so the loop's own ++i then steps past it. Each call takes one more
    // argument, so an option calls it once. The value may start with a dash: "--message -x" sets
    // the message "-x".
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--candidate") {
      reply.candidates.push_back(plat::Utf8ToAnsi(value()));
    } else if (arg == "--total") {
      reply.total = static_cast<int>(Number(arg, value()));
    } else if (arg == "--blocks") {
      reply.block_count = static_cast<int>(Number(arg, value()));
    } else if (arg == "--next") {
      const std::string v = value();
      // The size is in bytes, so a character that takes several bytes in UTF-8 is refused.
      if (v.size() != 1) Usage("--next needs one character");
      reply.next_block = v[0];
    } else if (arg == "--result") {
      reply.result_code = plat::Utf8ToAnsi(value());
    } else if (arg == "--message") {
      reply.result_message = plat::Utf8ToAnsi(value());
    } else if (arg == "--length") {
      // Not converted to CP949, unlike the other texts; ReplyBytes uses at most six bytes of it.
      reply.length_field = value();
    } else if (arg == "--split") {
      const std::string list = value();
      // With "10,500" the first turn reads 10 and sets at to 3; the second finds no comma, reads
      // 500 and sets at to 7, past the size of 6. The <= gives an empty list or a trailing comma
      // one more turn, in which Number refuses the empty item. A repeated --split adds to the
      // earlier sizes.
      for (std::size_t at = 0; at <= list.size();) {
        const std::size_t comma = std::min(list.find(',', at), list.size());
        reply.pieces.push_back(static_cast<std::size_t>(Number(arg, list.substr(at, comma - at))));
        at = comma + 1;
      }
    } else if (arg == "--delay") {
      reply.piece_delay = std::chrono::milliseconds(Number(arg, value()));
    } else if (arg == "--close-after") {
      reply.close_after = static_cast<std::size_t>(Number(arg, value()));
    } else if (arg == "--silent") {
      reply.answer = false;
    } else if (arg == "--listen-after") {
      listen_after = Number(arg, value());
    } else if (!arg.empty() && arg[0] == '-') {
      // Comes after the known options and before the positional arguments, so neither ADDRESS nor
      // PORT can start with a dash.
      Usage("unknown option " + arg);
    } else if (address.empty()) {
      address = arg;
    } else if (!have_port) {
      const long p = Number("PORT", arg);
      // Checked while still a long, before the cast to int.
      if (p > 65535) Usage("PORT must be 0 to 65535");
      port = static_cast<int>(p);
      have_port = true;
    } else {
      Usage("too many arguments");
    }
  }
  if (address.empty()) Usage("ADDRESS is missing");

  // The server thread inherits the blocked signals; main waits for them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // Must come before Start creates the server thread. A thread with these signals unblocked could
  // take one by its default action, which ends the process without reaching Stop.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  sim::AddressEngine engine(address, port);
  engine.SetReply(reply);
  // Set before Start, as the engine requires, and run on the server thread. With --silent the
  // second line says 0 bytes, because the observer then gets an empty string.
  engine.SetObserver([](const sim::EngineRequest& r, const std::string& bytes) {
    if (!r.complete) {
      std::printf("request cut short after %zu bytes; not answered\n", r.raw.size());
    } else {
      std::printf("request block=%03d flag=%s field1=%s field2=%s field3=%s%s\n", r.block_no,
                  Shown(std::string(1, r.flag)).c_str(), Shown(r.field1).c_str(),
                  Shown(r.field2).c_str(), Shown(r.field3).c_str(),
                  r.marker_ok ? "" : " (no frame marker)");
      std::printf("reply %zu bytes\n", bytes.size());
    }
    // Flushed for each request, so that a reader on a pipe sees it at once.
    std::fflush(stdout);
  });
  if (!engine.Start(std::chrono::milliseconds(listen_after))) {
    std::fprintf(stderr, "zav-addrpeer: cannot listen on %s:%d\n", address.c_str(), port);
    return 1;
  }
  // Prints engine.port() and not port, which may be 0 for any free port.
  std::printf("address engine on %s:%d\n", address.c_str(), engine.port());
  std::fflush(stdout);
  int sig = 0;
  // A signal that came since the block above is still pending and ends this wait at once.
  sigwait(&stop_signals, &sig);
  // Joins the server thread, so the observer prints nothing after this.
  engine.Stop();
  return 0;
}
