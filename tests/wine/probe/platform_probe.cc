// platform_probe: prints what the platform layer makes of a table of inputs,
// so that the Linux build and the Windows build (under Wine) can be compared
// line by line (tests/wine/cases/platform_*.case).
//
//   platform_probe codepage      conversions of awkward texts in four pages
//   platform_probe ini FOLDER    INI reading, numbers, name lists and a write
//                                of a file made in FOLDER
//   platform_probe net           sockets, accepts and readiness waits on the
//                                loopback
//   platform_probe http URL      transfers from the web stand-in at URL
//   platform_probe files FOLDER  whole-file writes, staged files, logs and
//                                the temporary folder, in FOLDER

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/base/fault_env.h"
#include "platform/base/folders.h"
#include "platform/base/ini.h"
#include "platform/base/log_file.h"
#include "platform/base/program_args.h"
#include "platform/base/staged_file.h"
#include "platform/http/http_client.h"
#include "platform/http/url.h"
#include "platform/net/readiness.h"
#include "platform/net/socket.h"
#include "platform/net/socket_options.h"

namespace {

// Printable ASCII passes through and each other byte becomes \x and two capital digits, so 0xB0
// prints as \xB0. The backslash is escaped too, as \x5C, so that a real backslash in the text
// can't be taken for the start of an escape.
std::string Hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The loop variable must be unsigned: where char is signed, 0xB0 would be negative and c >> 4
  // would index before the start of kHex.
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string Hex16(std::u16string_view text) {
  char buf[8];
  std::string out;
  for (char16_t c : text) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
      out += buf;
    }
  }
  return out;
}

// Every text goes through every conversion under each page, whatever the page makes of it, so one
// changed mapping shows up as one changed line.
int Codepage() {
  // Narrow texts, each read as ANSI and as UTF-8.
  const std::vector<std::string> narrow = {
      "",
      "plain ascii",
      "\xB0\xA1\xC7\xD1\xB1\xDB",  // 가한글 in CP949
      "\x8C\x63\x8C\x43",          // extended syllables, ASCII-looking trail bytes
      "ab\xB0",                    // a lead byte at the end
      "\xB0 x",                    // a lead byte before a byte that cannot follow it
      "\xFF\xB0\xA1",              // a byte that is never valid
      "\xEA\xB0\x80",              // 가 in UTF-8
      "a\xFF"
      "b\xC3",               // broken UTF-8, cut off at the end
      "\xED\xA0\x80!",       // an encoded surrogate
      "x\xF0\x9F\x98\x80y",  // an emoji in UTF-8
      "\xE0"
      "A",                         // a UTF-8 lead byte before ASCII
      "caf\xE9 \x80",              // CP1252
      "\x82\xA0\x83\x41",          // Shift-JIS
      "\x80\x81\x8D\x9F\xA0\xFD",  // bytes some pages leave undefined
  };
  const std::vector<std::u16string> wide = {
      u"",
      u"\uAC00\uD55C\uAE00 123",
      u"a\u0E01b\U0001F600c\uAC00",  // not in CP949: a Thai letter, an emoji
      std::u16string{u'a', char16_t(0xD800), u'b', char16_t(0xDC00)},  // lone surrogates
      u"caf\u00E9 \u20AC",
      u"\u3042\u30A2\u4E00",
      u"\uFFFD\uFEFF",
      u"\u0080\u0081\u009F\uF8F0",  // C1 controls, private use
  };
  // The page is set explicitly before each round, and the heading prints what AnsiCodePage()
  // reports rather than the number asked for.
  for (int page : {949, 1252, 65001, 932}) {
    plat::SetAnsiCodePage(page);
    std::printf("== page %d\n", plat::AnsiCodePage());
    for (const std::string& n : narrow) {
      // The escaped input leads the line, so a difference between two runs can be traced to its
      // text without counting lines.
      std::printf(
          "[%s] ansi->wide %s | ansi->utf8 %s | utf8->ansi %s | utf8->wide %s | chars %zu\n",
          Hex(n).c_str(), Hex16(plat::AnsiToWide(n)).c_str(), Hex(plat::AnsiToUtf8(n)).c_str(),
          Hex(plat::Utf8ToAnsi(n)).c_str(), Hex16(plat::Utf8ToWide(n)).c_str(),
          plat::AnsiCharCount(n));
    }
    for (const std::u16string& w : wide) {
      std::printf("[%s] wide->ansi %s | wide->utf8 %s\n", Hex16(w).c_str(),
                  Hex(plat::WideToAnsi(w)).c_str(), Hex(plat::WideToUtf8(w)).c_str());
    }
  }
  return 0;
}

// Each line tries one point of the syntax: spaces around the equals sign, paired and unpaired
// quotes, an empty value against a blank one, a key repeated in other case, a line with no equals
// sign. The reads in Ini name these keys, so change both together.
const char kSettings[] =
    "; a comment\r\n"
    "top=before any section\r\n"
    "[Server]\r\n"
    "Host = gw.example.test \r\n"
    "Name=\"  quoted value  \"\r\n"
    "Single='single'\r\n"
    "Unmatched=\"open\r\n"
    "Mixed=\"a'\r\n"
    "Empty=\r\n"
    "Blank=   \r\n"
    ";Commented=yes\r\n"
    "Dup=first\r\n"
    "DUP=second\r\n"
    "NoEquals line\r\n"
    "Hangul=\xC7\xD1\xB1\xDB\r\n"
    "dec=42\r\nneg= -17\r\nhex=0x1F\r\ntrailing=12abc\r\nletters=abc\r\n"
    "[ spaced section ]\r\n"
    "key=in spaced\r\n"
    "[Second]\r\n"
    "a=1\r\n";

// The file is written afresh from kSettings on each run, and all plain reads come before the first
// IniWrite, so they see exactly that text. If the file can't be made, the rest would say nothing,
// and the run ends with 1.
int Ini(const std::string& folder) {
  const std::string file = plat::JoinPath(folder, "probe.ini");
  if (!plat::WriteFileAtomic(file, kSettings)) {
    std::printf("cannot write %s\n", file.c_str());
    return 1;
  }
  // Some pairs differ from the file only in letter case or in spaces and a tab around the name.
  // Others name things that aren't plain entries: a commented key, a line without an equals sign,
  // a missing section.
  const char* reads[][2] = {
      {"Server", "Host"},          {"SERVER", "hOST"},   {" Server ", " Host\t"},
      {"Server", "Name"},          {"Server", "Single"}, {"Server", "Unmatched"},
      {"Server", "Mixed"},         {"Server", "Empty"},  {"Server", "Blank"},
      {"Server", "Commented"},     {"Server", "Dup"},    {"Server", "Nope"},
      {"Server", "NoEquals line"}, {"", "top"},          {"Server", "Hangul"},
      {"spaced section", "KEY"},   {"Nope", "Host"},
  };
  // The default <d> occurs nowhere in the file, so falling back to it can be told from finding an
  // empty value.
  for (const auto& r : reads)
    std::printf("read [%s] %s: %s\n", r[0], r[1],
                Hex(plat::IniRead(file, r[0], r[1], "<d>")).c_str());
  // 77 matches no number in the file (42, -17, 0x1F which is 31, 12), so a line showing 77 means
  // the default was used.
  for (const char* key : {"dec", "neg", "hex", "trailing", "letters", "Empty", "missing"})
    std::printf("int %s: %d\n", key, plat::IniReadInt(file, "Server", key, 77));
  std::printf("sections:");
  for (const std::string& s : plat::IniSectionNames(file)) std::printf(" [%s]", s.c_str());
  std::printf("\nkeys of Second:");
  for (const std::string& k : plat::IniKeyNames(file, "second")) std::printf(" [%s]", k.c_str());
  std::printf("\n");
  std::printf("write Second b: %d\n", plat::IniWrite(file, "Second", "b", "two") ? 1 : 0);
  // Names the existing entry a of [Second] in other letter case. The later read-back and key list
  // show whether the old entry was changed or a second one added.
  std::printf("write Second a: %d\n", plat::IniWrite(file, "second", "A", "one") ? 1 : 0);
  std::printf("write New k: %d\n", plat::IniWrite(file, "New", "k", "v") ? 1 : 0);
  // The value holds CR LF and then x=y, which would read as an entry of its own if written as it
  // stands. New k is read back only after this attempt, so that line also shows what the attempt
  // did to the earlier value v.
  std::printf("write a line break: %d\n", plat::IniWrite(file, "New", "k", "v\r\nx=y") ? 1 : 0);
  std::printf("write a bracket: %d\n", plat::IniWrite(file, "New]", "k", "v") ? 1 : 0);
  std::printf("read back Second a: %s\n", plat::IniRead(file, "Second", "a", "<d>").c_str());
  std::printf("read back Second b: %s\n", plat::IniRead(file, "Second", "b", "<d>").c_str());
  std::printf("read back New k: %s\n", plat::IniRead(file, "New", "k", "<d>").c_str());
  std::printf("keys of Second after the writes:");
  for (const std::string& k : plat::IniKeyNames(file, "Second")) std::printf(" [%s]", k.c_str());
  std::printf("\nint of no section: %d\n", plat::IniReadInt(file, "", "top", 77));
  return 0;
}

const char* WaitName(plat::net::WaitResult r) {
  switch (r) {
    case plat::net::WaitResult::kReady:
      return "ready";
    case plat::net::WaitResult::kTimeout:
      return "timeout";
    case plat::net::WaitResult::kInterrupted:
      return "interrupted";
    case plat::net::WaitResult::kError:
      return "error";
  }
  // Reached only by a value outside the four cases, so the caller's %s still gets a string.
  return "?";
}

// Both ends of the connection live in this one thread, and each step starts from the socket and
// event state the steps before it left. Moving or dropping one can make a later wait hang.
int Net() {
  using std::chrono::milliseconds;
  using namespace plat::net;
  TcpListener listener;
  // Port 0 lets the system pick a free port, so runs don't collide. The number is then asked of
  // listener.port().
  std::printf("listen: %d\n", listener.Listen("127.0.0.1", 0));
  TcpSocket client, server;
  // Connect can finish before Accept is called because the system completes the handshake for a
  // listening socket and queues the connection.
  std::printf("connect: %d\n", client.Connect("127.0.0.1", listener.port(), milliseconds(30000)));
  std::printf("accept: %d\n", listener.Accept(server, milliseconds(30000)));
  std::printf("send: %d\n", client.SendAll("hello", 5));
  char buf[16] = {};
  bool closed = false;
  std::printf("receive: %d %.5s closed %d\n", server.RecvExact(buf, 5, &closed), buf, closed);

  ReadinessEvent event;
  std::printf("event ok: %d signalled: %d\n", event.ok(), event.IsSignalled());
  // The five bytes sent have all been read, so neither data nor the event can end this wait, only
  // its 50 ms.
  std::printf("wait, nothing to read: %s\n",
              WaitName(WaitReadable(server.fd(), milliseconds(50), &event)));
  // Signalled twice but cleared once below: the line after Clear shows whether one Clear undoes
  // both.
  event.Signal();
  event.Signal();
  std::printf("wait, signalled: %s (signalled: %d)\n",
              WaitName(WaitReadable(server.fd(), milliseconds(-1), &event)), event.IsSignalled());
  // Without this the event would still be up, and the next wait could end because of it instead of
  // the data.
  event.Clear();
  std::printf("after clear: %d\n", event.IsSignalled());
  client.SendAll("x", 1);
  std::printf("wait, data: %s\n", WaitName(WaitReadable(server.fd(), milliseconds(-1), &event)));
  int err = 0;
  // Takes the single byte out again. The timed read further down counts on nothing being left in
  // the buffer.
  std::printf("read: %d\n", server.Recv(buf, sizeof buf, &err));

  TcpSocket none;
  std::printf("accept, nobody: %d\n", listener.Accept(none, milliseconds(50)));
  // Nobody else connects, so the signal is what can end the next Accept.
  event.Signal();
  std::printf("accept, interrupted: %d\n", listener.Accept(none, milliseconds(-1), &event));
  event.Clear();

  // The client sends nothing more, so without this time-out the read below would block.
  std::printf("time-outs: %d\n",
              SetSocketTimeouts(server.fd(), milliseconds(100), milliseconds(100)));
  std::printf("linger: %d\n", SetLinger(server.fd(), true, 3));
  const int n = server.Recv(buf, sizeof buf, &err);
  std::printf("read, nothing comes: %d timed out %d\n", n, IsTimeout(err));

  client.Shutdown();
  std::printf("peer shut down, read: %d\n", server.Recv(buf, sizeof buf, &err));
  std::printf("own shut down, read: %d\n", client.Recv(buf, sizeof buf, &err));
  // The port is kept before the listener closes, so that the refused connection further down can
  // aim at a port nobody listens on any more.
  const int port = listener.port();
  listener.Close();
  client.Close();
  // The result is stored before printing because function arguments are evaluated in no fixed
  // order, and err has to be read after Send has set it.
  const int sent = client.Send("x", 1, &err);
  std::printf("closed socket, send: %d err %d\n", sent, err);
  std::printf("connect, refused: %d\n", client.Connect("127.0.0.1", port, milliseconds(30000)));
  std::string dotted;
  std::printf("resolve 127.0.0.1: %d %s\n", ResolveIPv4("127.0.0.1", dotted), dotted.c_str());
  // 70000 is above the highest port, 65535. Cut to 16 bits it would turn into 4464, a port that
  // could really be tried.
  std::printf("bad port: %d\n", client.Connect("127.0.0.1", 70000, milliseconds(100)));
  return 0;
}

// The byte count and the body are printed separately, so a transfer whose count differs from the
// body it kept is visible.
void PrintTransfer(const char* what, const plat::http::Request& request) {
  const plat::http::Response r = plat::http::Transfer(request);
  std::printf("%s: %s status %ld bytes %zu truncated %d body [%s]\n", what,
              plat::http::HttpErrorName(r.error), r.status, r.body_bytes, r.truncated,
              Hex(r.body).c_str());
}

// Each case copies the plain request and changes one field, so a line that differs from the first
// can be put down to that field.
int Http(const std::string& url) {
  plat::http::Request get;
  get.url = url;
  get.user_agent = "platform_probe";
  PrintTransfer("get", get);
  plat::http::Request capped = get;
  capped.max_body_bytes = 4;
  PrintTransfer("capped", capped);
  plat::http::Request sunk = get;
  std::string pieces;
  // The body may arrive in several calls, so the pieces are joined before printing and the output
  // doesn't depend on how it was split.
  sunk.sink = [&](std::string_view bytes) {
    pieces.append(bytes);
    return true;
  };
  PrintTransfer("sink", sunk);
  std::printf("sink took [%s]\n", Hex(pieces).c_str());
  plat::http::Request refused = get;
  refused.sink = [](std::string_view) { return false; };
  PrintTransfer("sink refuses", refused);
  plat::http::Request missing = get;
  missing.url = url.substr(0, url.rfind('/')) + "/missing";
  PrintTransfer("missing page", missing);
  plat::http::Request header = get;
  // Sent as it stands, this one value would become two header lines, the second being Injected: b.
  header.headers = {"X-Bad: a\r\nInjected: b"};
  PrintTransfer("line break in a header", header);
  plat::http::Request ftp = get;
  ftp.url = "ftp://127.0.0.1/x";
  PrintTransfer("ftp address", ftp);
  plat::http::UrlParts parts;
  plat::http::SplitUrl(url, parts);
  plat::http::Request closed = get;
  closed.url = "http://127.0.0.1:" + std::to_string(parts.port + 1) + "/";
  PrintTransfer("nobody listens", closed);
  for (const char* u : {"http://h", "https://Host.Example:8443/a/b?x=1#frag", "http://h:0/",
                        "http://[::1]:81/p", "h/x"}) {
    // A new UrlParts for each address, so a failed split can't show parts of the one before.
    plat::http::UrlParts p;
    const bool ok = plat::http::SplitUrl(u, p);
    std::printf("split %s: %d %s %s %d %s\n", u, ok, p.scheme.c_str(), p.host.c_str(), p.port,
                p.path.c_str());
  }
  return 0;
}

int Files(const std::string& folder) {
  const std::string file = plat::JoinPath(folder, "whole.txt");
  std::string text;
  // Prints the result as well as the text, since a missing file and an empty one could otherwise
  // look alike.
  auto show = [&](const char* what, const std::string& path) {
    const bool ok = plat::ReadFile(path, text);
    std::printf("%s: %d [%s]\n", what, ok, Hex(text).c_str());
  };
  // The length is given because the text holds a NUL: without it the string would end after the
  // first 8 of its 14 bytes.
  std::printf("write: %d\n", plat::WriteFileAtomic(file, std::string("one\r\ntwo\0three", 14)));
  show("read", file);
  std::printf("replace: %d\n", plat::WriteFileAtomic(file, "new"));
  show("read", file);
  show("read a missing file", plat::JoinPath(folder, "missing"));
  // The trailing slash leaves a path with no file name in it.
  std::printf("write a folder name: %d\n", plat::WriteFileAtomic(folder + "/", "x"));
  {
    // The inner block ends the stage's life without a Commit before the file is read again. The
    // text is nine bytes long, the figure to compare with written().
    plat::StagedFile staged;
    std::printf("staged open: %d\n", staged.Open(file));
    const bool wrote = staged.Write("abandoned");
    std::printf("staged write: %d written %llu\n", wrote,
                static_cast<unsigned long long>(staged.written()));
  }  // discarded: the old file stays
  show("after a discarded stage", file);
  {
    plat::StagedFile staged;
    // The chain stops at the first failure, so Commit is never reached after a failed write.
    const bool ok = staged.Open(file) && staged.Write("staged") &&
                    staged.Commit(std::nullopt, std::int64_t{1700000000});
    std::printf("staged commit: %d\n", ok);
  }
  show("after a commit", file);
  // A stage left behind by a writer that died.
  plat::WriteFileAtomic(plat::JoinPath(folder, "left.txt.tmp-1-2-abc"), "x");
  auto left = [](std::string_view t) { return t == "left.txt"; };
  auto other = [](std::string_view t) { return t == "other.txt"; };
  // Three calls on the same leftover: right name but made a moment ago, wrong name with no age
  // limit, then right name with no age limit. The order matters, because once it is removed the
  // later calls would have nothing to find.
  const std::size_t young = plat::RemoveStaleStagedFiles(folder, left, std::chrono::hours(1));
  std::printf("stale removed, too young: %zu\n", young);
  const std::size_t others = plat::RemoveStaleStagedFiles(folder, other, std::chrono::seconds(0));
  std::printf("stale removed, other names: %zu\n", others);
  const std::size_t removed = plat::RemoveStaleStagedFiles(folder, left, std::chrono::seconds(0));
  std::printf("stale removed: %zu\n", removed);
  show("stage gone", plat::JoinPath(folder, "left.txt.tmp-1-2-abc"));

  const std::string log = plat::JoinPath(folder, "probe.log");
  // The log is opened and closed anew for each line, so the final read shows whether the second
  // opening kept the first line.
  for (const char* line : {"first\r\n", "second\r\n"}) {
    const int fd = plat::OpenLogForAppend(log);
    std::printf("log open: %d\n", fd >= 0);
    if (fd >= 0) {
      std::string out = "line ";
      // Only the text with the tab and line feed goes through AppendLogText. The CR LF that ends
      // the line is added directly.
      plat::AppendLogText(out, "a\tb\nc");
      out += line;
      // The size is cast to the signed type that Write returns, so a failure of -1 and a short
      // write both compare unequal.
      const bool whole =
          plat::env::Write(fd, out.data(), out.size()) == static_cast<ssize_t>(out.size());
      std::printf("log write: %d\n", whole);
      close(fd);
    }
  }
  show("log", log);
  std::printf("log on a folder: %d\n", plat::OpenLogForAppend(folder) >= 0);

  const std::string temp = plat::TempFolder();
  const std::string probe = plat::JoinPath(temp, "probe-temp.txt");
  // Only a yes or no is printed for the temporary folder, and likewise for the program's folder
  // below, because the paths themselves differ between machines and would spoil the comparison.
  const bool tempOk = !temp.empty() && plat::WriteFileAtomic(probe, "t") &&
                      plat::ReadFile(probe, text) && text == "t";
  std::printf("temp folder: %d\n", tempOk);
  const std::string exe = plat::ExeFolder();
  std::printf("exe folder: %d settings beside it: %d\n", !exe.empty(),
              plat::SettingsFile("x.ini") == plat::JoinPath(exe, "x.ini"));
  return 0;
}

}  // namespace

// The argument count is tested before args[1] is touched and must match exactly, so a missing or
// extra argument ends in the usage text and 2. A result of 0 means only that the run reached its
// end: failed steps show in the printed lines.
int main(int argc, char** argv) {
  const std::vector<std::string> args = plat::ProgramArguments(argc, argv);
  if (args.size() == 2 && args[1] == "codepage") return Codepage();
  if (args.size() == 3 && args[1] == "ini") return Ini(args[2]);
  if (args.size() == 2 && args[1] == "net") return Net();
  if (args.size() == 3 && args[1] == "http") return Http(args[2]);
  if (args.size() == 3 && args[1] == "files") return Files(args[2]);
  std::fputs("usage: platform_probe codepage | ini FOLDER | net | http URL | files FOLDER\n",
             stderr);
  return 2;
}
