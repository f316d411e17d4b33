// What the adrona host prints for one query: the reply's header fields and
// candidates as the library's getters gave them, shown as UTF-8 text lines or
// as one JSON object.
//
// Fields arrive as bytes of the ANSI code page and are converted here.
// Header fields are shown exactly (spaces included); the result message and
// the candidates lose their trailing spaces (the engine pads them to their
// width). Text lines quote every value (plat::QuoteText), so that no byte of
// the engine's can move the terminal's cursor. Pure functions; any thread.
#pragma once

#include <string>
#include <vector>

namespace adrona_host {

struct RefineResult {
  bool ok = false;   // the engine answered (false: the query failed)
  int returned = 0;  // CleanAddr's result
  std::string total_cnt, is_next_block, block_cnt, result_code, result_msg;
  std::vector<std::string> candidates;
};

std::string FormatText(const RefineResult& r);
std::string FormatJson(const RefineResult& r);

// A JSON string literal of UTF-8 text.
std::string JsonString(const std::string& utf8);

}  // namespace adrona_host
