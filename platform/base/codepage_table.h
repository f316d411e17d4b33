// The code page table behind codepage.h, shared by the conversions of each
// platform (codepage_convert.cc, codepage_convert_win.cc).
#pragma once

namespace plat::codepage_detail {

enum class Lead { kNone, k81toFE, kShiftJis, kUtf8Sequences };

struct CodePage {
  int id;
  const char* iconvName;
  Lead lead;
};

// The process's page (always one of the supported ones).
const CodePage& Current();

}  // namespace plat::codepage_detail
