// adrona: refines one address through the address engine with libAdrona.so,
// as a host application does, and prints the reply.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "addressclient/adrona.h"
#include "hosts/adrona/refine_output.h"
#include "platform/base/codepage.h"
#include "platform/base/folders.h"
#include "platform/base/program_args.h"
#include "platform/base/version.h"

namespace {

// Turns the command line into one address query, sends it through the library and prints the
// reply. SetEngineProp must accept the engine before CleanAddr runs, and the getters come after
// CleanAddr: they take no handle and report the reply the library holds. Their fixed-width fields
// are gathered in a RefineResult, which the formatters turn into text or JSON. A usage error ends
// the program with status 2 before the query is made.
const char kUsage[] =
    "usage: adrona --engine ADDRESS:PORT [options] TEXT [DETAIL]\n"
    "\n"
    "Sends one address query to the address-refinement engine through\n"
    "libAdrona.so and prints the reply's header fields and candidates as\n"
    "UTF-8. TEXT and DETAIL go into the request's second (100 bytes) and third\n"
    "(150 bytes) text fields; arguments are UTF-8 and are sent in the ANSI code\n"
    "page (CP949). The library logs every step to Adrona.log (see Adrona.ini).\n"
    "\n"
    "options:\n"
    "  --engine ADDRESS:PORT  the engine: a dotted IPv4 address, port 1 to 65534\n"
    "  --field1 TEXT          the request's first text field (8 bytes; default empty)\n"
    "  --flag C               the request's flag character (default: a space)\n"
    "  --block N              the block (page) of candidates to fetch, 0 to 999\n"
    "                         (default 0)\n"
    "  --json                 print one JSON object instead of text lines\n"
    "  --help                 this text\n"
    "\n"
    "exit status: 0 the engine answered (with or without candidates), 1 the\n"
    "query failed (the reason is in Adrona.log), 2 usage error.\n";

[[noreturn]] void Usage(const std::string& why) {
  std::fprintf(stderr, "adrona: %s\n%s", why.c_str(), kUsage);
  std::exit(2);
}

// Fetches one fixed-width field. The getter writes into a buffer one byte longer than the field,
// which leaves room for a closing NUL, and the resize cuts that byte off. The result is exactly
// width bytes with its spaces kept, so a width of 3 can give " 12". The width must match what the
// getter writes.
std::string Read(void (*getter)(char*), std::size_t width) {
  std::string out(width + 1, '\0');
  getter(out.data());
  out.resize(width);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  plat::AnswerVersion(argc, argv, "adrona");
  const std::vector<std::string> args = plat::ProgramArguments(argc, argv);
  std::string engine, field1, flag, text, detail;
  int block = 0;
  bool json = false, have_text = false, have_detail = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Takes the next argument whatever it looks like, even one starting with '-', and moves i past
    // it so that the loop doesn't read it again.
    auto value = [&]() -> std::string {
      if (i + 1 >= args.size()) Usage(arg + " needs a value");
      return args[++i];
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::fputs(plat::FileLookupHelp(), stdout);
      return 0;
    } else if (arg == "--engine") {
      engine = value();
    } else if (arg == "--field1") {
      field1 = value();
    } else if (arg == "--flag") {
      flag = value();
    } else if (arg == "--block") {
      const std::string v = value();
      char* end = nullptr;
      const long n = std::strtol(v.c_str(), &end, 10);
      // strtol() returns 0 for an empty string and leaves end at its NUL, so emptiness is tested
      // by itself. "12x" fails on *end, and a number too big for long is clamped to a limit
      // outside 0 to 999.
      if (v.empty() || *end != '\0' || n < 0 || n > 999) Usage("--block needs 0 to 999");
      block = static_cast<int>(n);
    } else if (arg == "--json") {
      json = true;
    } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
      // A lone "-" and an empty argument don't get here; they count as TEXT or DETAIL.
      Usage("unknown option " + arg);
    } else if (!have_text) {
      text = arg;
      have_text = true;
    } else if (!have_detail) {
      detail = arg;
      have_detail = true;
    } else {
      Usage("too many arguments");
    }
  }
  if (engine.empty()) Usage("--engine is missing");
  if (!have_text) Usage("TEXT is missing");
  const std::size_t colon = engine.rfind(':');
  char* end = nullptr;
  const unsigned long port =
      colon == std::string::npos ? 0 : std::strtoul(engine.c_str() + colon + 1, &end, 10);
  if (colon == std::string::npos || end == nullptr || *end != '\0' || port > 65535)
    Usage("--engine needs ADDRESS:PORT");
  if (SetEngineProp(engine.substr(0, colon).c_str(), static_cast<unsigned>(port)) != 1)
    Usage(
        "the engine was refused: a dotted IPv4 address of at most 63 characters and a port "
        "of 1 to 65534");

  const std::string a1 = plat::Utf8ToAnsi(field1), a2 = plat::Utf8ToAnsi(text),
                    a3 = plat::Utf8ToAnsi(detail), af = plat::Utf8ToAnsi(flag);
  adrona_host::RefineResult r;
  r.returned = CleanAddr(a1.c_str(), a2.c_str(), a3.c_str(), af.c_str(), block);
  r.total_cnt = Read(GetTotalCnt, 3);
  r.is_next_block = Read(GetIsNextBlock, 1);
  r.block_cnt = Read(GetBlockCnt, 2);
  r.result_code = Read(GetResultCode, 6);
  r.result_msg = Read(GetResultMsg, 80);
  // A failed query leaves every field blank; an answer always has a code.
  r.ok = r.returned > 0 || r.result_code.find_first_not_of(' ') != std::string::npos;
  if (r.ok) {
    // Counts the candidates in this block, not the total: "02" gives 2 even when the total is 12.
    // A blank field gives 0, and the loop stops at 10 whatever the engine reports.
    const int count = std::atoi(r.block_cnt.c_str());
    for (int i = 0; i < count && i < 10; ++i) {
      char record[1081];
      GetAddrList(i, record);
      // The record is taken up to its first NUL; its padding spaces are cut later by the
      // formatters.
      r.candidates.emplace_back(record);
    }
  }
  // Printed for a failed query too, so a reader of --json gets an object with "ok":false.
  std::fputs((json ? adrona_host::FormatJson(r) : adrona_host::FormatText(r)).c_str(), stdout);
  if (!r.ok) {
    std::fputs("adrona: the query failed; Adrona.log says why\n", stderr);
    return 1;
  }
  return 0;
}
