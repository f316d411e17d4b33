/*
 * Renders a RefineResult as text lines or as one JSON object. Both forms draw their header fields
 * from one shared table, so order and conversion can't drift apart, and then add the candidates.
 * Padding is cut from the ANSI bytes first, then the value is converted to UTF-8, and quoting
 * comes last.
 */
#include "hosts/adrona/refine_output.h"

#include "platform/base/codepage.h"
#include "platform/base/text_quote.h"

namespace adrona_host {

namespace {

// Cuts behind the last byte that is not a space; a blank field becomes empty. A space is never the
// second byte of a CP949 character, so the cut can't split one.
std::string Padless(const std::string& ansi) {
  const std::size_t end = ansi.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : ansi.substr(0, end + 1);
}

std::string Utf8(const std::string& ansi) { return plat::AnsiToUtf8(ansi); }

// The header fields in the order both forms show them.
struct Shown {
  // Both names point to string literals, so nothing has to own them.
  const char* text_name;
  const char* json_name;
  std::string value;  // UTF-8
};

std::vector<Shown> HeaderFields(const RefineResult& r) {
  return {
      {"total-count", "totalCnt", Utf8(r.total_cnt)},
      {"next-block", "isNextBlock", Utf8(r.is_next_block)},
      {"block-count", "blockCnt", Utf8(r.block_cnt)},
      {"result-code", "resultCode", Utf8(r.result_code)},
      {"result-message", "resultMsg", Utf8(Padless(r.result_msg))},
  };
}

}  // namespace

std::string JsonString(const std::string& utf8) {
  return plat::QuoteText(utf8, plat::QuoteStyle::kJson);
}

std::string FormatText(const RefineResult& r) {
  std::string out = "candidates: " + std::to_string(r.returned) + "\n";
  for (const Shown& f : HeaderFields(r))
    out += std::string(f.text_name) + ": " + plat::QuoteText(f.value) + "\n";
  for (std::size_t i = 0; i < r.candidates.size(); ++i)
    out += "candidate " + std::to_string(i + 1) + ": " +
           plat::QuoteText(Utf8(Padless(r.candidates[i]))) + "\n";
  return out;
}

std::string FormatJson(const RefineResult& r) {
  std::string out = "{\"ok\":";
  out += r.ok ? "true" : "false";
  // This is CleanAddr's result, not the length of the candidates array: it can say 12 above a list
  // of two.
  out += ",\"candidateCount\":" + std::to_string(r.returned);
  for (const Shown& f : HeaderFields(r))
    out += ",\"" + std::string(f.json_name) + "\":" + JsonString(f.value);
  out += ",\"candidates\":[";
  for (std::size_t i = 0; i < r.candidates.size(); ++i) {
    if (i > 0) out += ",";
    out += JsonString(Utf8(Padless(r.candidates[i])));
  }
  return out + "]}\n";
}

}  // namespace adrona_host
