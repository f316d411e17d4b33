// zavpkt: decodes raw gateway byte streams into readable messages and builds
// single packets. Run with --help for the commands.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "hosts/hex_text.h"
#include "hosts/packet_build.h"
#include "hosts/packet_dump.h"
#include "hosts/zavpkt_request.h"
#include "platform/base/folders.h"
#include "platform/base/version.h"

namespace {

constexpr char kHelp[] =
    "usage:\n"
    "  zavpkt decode [--hex] [--show-secrets] [FILE|-]\n"
    "      Reads a raw gateway byte stream (FILE, or standard input when FILE is\n"
    "      '-' or missing) and prints every message: operation number and name,\n"
    "      sequence number, body length, the packets joined into it, and each tag\n"
    "      with code, name, length and value. Text values are shown as UTF-8;\n"
    "      control bytes and bytes that are not text are shown as \\xNN.\n"
    "      Dropped messages (operations without a parser), a broken stream and a\n"
    "      stream that ends inside a message are reported. Each parsed message\n"
    "      is followed by its response record, one '| field=value' line each.\n"
    "      Values of credential and session-key tags (session id, user id,\n"
    "      password, entry id, encoded SID, partner code and password, app SID\n"
    "      and key) are shown as ?????????? (tags keep their true length).\n"
    "      --hex           the input is hex text (white space between byte pairs)\n"
    "      --show-secrets  print those values as they are\n"
    "  zavpkt decode-hex [--show-secrets] HEX...\n"
    "      The same, for a stream given as hex words on the command line.\n"
    "  zavpkt build [--hex] OP SEQ [TAG=VALUE | TAG]...\n"
    "      Builds one packet and writes its raw bytes to standard output (or as\n"
    "      hex text with --hex). OP and TAG are numbers or names (OP_LOGIN or 1,\n"
    "      TAG_USER_ID=alice); SEQ is 0 to 999. VALUE is taken as UTF-8 and sent\n"
    "      in the ANSI code page (949 unless ZAV_ANSI_CODEPAGE says otherwise);\n"
    "      TAG alone adds the tag without a value.\n"
    "\n"
    "exit status: 0 done, 1 usage or input error, 2 broken stream.\n"
    "\n"
    "examples:\n"
    "  zavpkt build OP_LOGIN 1 TAG_USER_ID=alice TAG_PASSWORD=secret | zavpkt decode\n"
    "  zavpkt build --hex OP_HEARTBEAT 0 TAG_RESULT=0\n"
    "  zavpkt decode-hex 30303330303030303037 30303130303130\n"
    "  zavpkt decode hosts/samples/sample_stream.bin\n";

// Writes to standard error, which keeps standard output free for packet bytes when the tool runs
// in a pipe.
int Usage() {
  std::cerr << kHelp << zavpkt::kRequestHelp;
  return 1;
}

// Both decode commands end here with the stream as raw bytes. The counters are read after Finish,
// so the summary line follows whatever the end of the input still adds. Dropped messages alone
// leave the status at 0; only a broken stream gives 2.
int Decode(const std::string& stream, bool showSecrets) {
  zavpkt::StreamDumper dumper(std::cout, zavpkt::RecordFields(showSecrets), showSecrets);
  dumper.Feed(stream);
  dumper.Finish();
  std::cout << dumper.Messages() << " message(s), " << dumper.Dropped() << " dropped"
            << (dumper.Broken() ? ", stream broken" : "") << "\n";
  return dumper.Broken() ? 2 : 0;
}

// Options and the path may come in any order, since the words are sorted first and the input is
// read afterwards. Without a path, the initial - selects standard input.
int DecodeCommand(const std::vector<std::string>& args) {
  bool hex = false, secrets = false;
  std::string path = "-";
  int files = 0;
  for (const std::string& a : args) {
    if (a == "--hex") {
      hex = true;
    } else if (a == "--show-secrets") {
      secrets = true;
    } else if (a.size() > 1 && a[0] == '-') {
      // A lone - does not get here, because its size is 1; it goes on as a path and selects
      // standard input.
      return Usage();
    } else {
      path = a;
      ++files;
    }
  }
  // A second path would have replaced the first, so the count is what reveals it.
  if (files > 1) return Usage();
  std::string data;
  if (path == "-") {
    // Stream buffer iterators take the characters unformatted; reading with >> would drop white
    // space, which may be part of a value.
    data.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::cerr << "zavpkt: cannot open " << path << "\n";
      return 1;
    }
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (hex) {
    auto bytes = zavpkt::FromHex(data);
    if (!bytes) {
      std::cerr << "zavpkt: input is not hex text\n";
      return 1;
    }
    data = std::move(*bytes);
  }
  return Decode(data, secrets);
}

// Words other than --show-secrets count as hex, so a mistyped option ends up in the text given to
// FromHex. The added space keeps neighbouring words apart, and white space belongs between byte
// pairs, so a word has to hold whole pairs.
int DecodeHexCommand(const std::vector<std::string>& args) {
  std::string text;
  bool secrets = false;
  for (const std::string& a : args) {
    if (a == "--show-secrets")
      secrets = true;
    else
      text += a + " ";
  }
  auto bytes = zavpkt::FromHex(text);
  if (!bytes) {
    std::cerr << "zavpkt: not hex text\n";
    return 1;
  }
  return Decode(*bytes, secrets);
}

// --hex may stand anywhere; once it is taken out, the first two words are OP and SEQ and the rest
// are tags.
int BuildCommand(const std::vector<std::string>& args) {
  bool hex = false;
  std::vector<std::string> words;
  for (const std::string& a : args) {
    if (a == "--hex")
      hex = true;
    else
      words.push_back(a);
  }
  // This must come before the tag range is made: begin() + 2 would be past the end of a shorter
  // list.
  if (words.size() < 2) return Usage();
  const std::vector<std::string> tags(words.begin() + 2, words.end());
  const zavpkt::BuildResult r = zavpkt::BuildPacket(words[0], words[1], tags);
  if (!r.error.empty()) {
    std::cerr << "zavpkt: " << r.error << "\n";
    return 1;
  }
  if (hex) {
    std::cout << zavpkt::ToHex(r.packet) << "\n";
  } else {
    // The size is passed explicitly because a packet is bytes, not a terminated string, and no
    // newline may be added to it.
    std::fwrite(r.packet.data(), 1, r.packet.size(), stdout);
  }
  // Buffered bytes may fail only when they are written out, so the flush precedes the test; a full
  // disk then gives status 1. cout is synchronised with stdout by default, which brings the hex
  // form under the same test.
  std::fflush(stdout);
  return std::ferror(stdout) ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  plat::AnswerVersion(argc, argv, "zavpkt");
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage();
  // Copied before the erase, which shifts the next word into args[0].
  const std::string cmd = args[0];
  args.erase(args.begin());
  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    std::cout << kHelp << zavpkt::kRequestHelp << plat::FileLookupHelp();
    return 0;
  }
  // Looked for ahead of the dispatch, so --help after any command word prints the help and nothing
  // is decoded or built.
  for (const std::string& a : args)
    if (a == "--help") {
      std::cout << kHelp << zavpkt::kRequestHelp << plat::FileLookupHelp();
      return 0;
    }
  if (cmd == "request") return zavpkt::RequestCommand(args, std::cout, std::cerr);
  if (cmd == "decode") return DecodeCommand(args);
  if (cmd == "decode-hex") return DecodeHexCommand(args);
  if (cmd == "build") return BuildCommand(args);
  return Usage();
}
