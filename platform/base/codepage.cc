/*
 * Keeps the process's ANSI code page as one atomic number and answers questions about its bytes
 * from a fixed table. The first use picks the number from the environment, and SetAnsiCodePage may
 * replace it later. Both store only numbers found in the table, which is what lets Current
 * dereference its lookup unchecked.
 */
#include "platform/base/codepage.h"

#include <atomic>
#include <cstdlib>

#include "platform/base/codepage_table.h"

namespace plat {
namespace codepage_detail {
namespace {

// The conversions copy pure ASCII unconverted, so a page added here must keep ASCII as it is.
constexpr CodePage kCodePages[] = {
    {949, "CP949", Lead::k81toFE}, {932, "CP932", Lead::kShiftJis},
    {936, "CP936", Lead::k81toFE}, {950, "CP950", Lead::k81toFE},
    {1250, "CP1250", Lead::kNone}, {1251, "CP1251", Lead::kNone},
    {1252, "CP1252", Lead::kNone}, {1253, "CP1253", Lead::kNone},
    {1254, "CP1254", Lead::kNone}, {1255, "CP1255", Lead::kNone},
    {1256, "CP1256", Lead::kNone}, {1257, "CP1257", Lead::kNone},
    {1258, "CP1258", Lead::kNone}, {65001, "UTF-8", Lead::kUtf8Sequences},
};

const CodePage* Find(int id) {
  for (const CodePage& cp : kCodePages) {
    if (cp.id == id) return &cp;
  }
  return nullptr;
}

int InitialCodePage() {
  const char* env = std::getenv("ZAV_ANSI_CODEPAGE");
  if (env != nullptr && *env != '\0') {
    char* end = nullptr;
    long v = std::strtol(env, &end, 10);
    // Refuses trailing text such as "949x"; the range check comes before the casts so that the
    // value fits an int.
    if (*end == '\0' && v > 0 && v < 100000 && Find(static_cast<int>(v)) != nullptr) {
      return static_cast<int>(v);
    }
  }
  return 949;
}

std::atomic<int>& CurrentCodePage() {
  // A local static is initialized once, even when several threads arrive together, so the
  // environment is read a single time.
  static std::atomic<int> current{InitialCodePage()};
  return current;
}

}  // namespace

const CodePage& Current() {
  // Only supported pages are ever stored.
  return *Find(CurrentCodePage().load(std::memory_order_relaxed));
}

}  // namespace codepage_detail

using codepage_detail::Current;
using codepage_detail::CurrentCodePage;
using codepage_detail::Find;
using codepage_detail::Lead;
int AnsiCodePage() { return CurrentCodePage().load(std::memory_order_relaxed); }

bool IsSupportedCodePage(int codePage) { return Find(codePage) != nullptr; }

void SetAnsiCodePage(int codePage) {
  if (IsSupportedCodePage(codePage)) CurrentCodePage().store(codePage, std::memory_order_relaxed);
}

bool IsDBCSLeadByte(unsigned char b) {
  switch (Current().lead) {
    case Lead::k81toFE:
      return b >= 0x81 && b <= 0xFE;
    case Lead::kShiftJis:
      // The gap from 0xA0 to 0xDF holds single bytes, among them the half-width katakana.
      return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case Lead::kNone:
    case Lead::kUtf8Sequences:
      break;
  }
  return false;
}

std::size_t AnsiCharCount(std::string_view text) {
  const Lead lead = Current().lead;
  std::size_t count = 0;
  if (lead == Lead::kUtf8Sequences) {
    // Adds 1 for each byte that is not of the form 10xxxxxx: ED 95 9C counts once.
    for (unsigned char c : text) count += (c & 0xC0) != 0x80;
    return count;
  }
  if (lead == Lead::kNone) return text.size();
  for (std::size_t i = 0; i < text.size(); ++count) {
    // A lead byte at the very end steps i past the size, which ends the loop with that byte
    // counted. In page 949, B0 A1 41 takes steps of 2 and 1 and gives 2.
    i += IsDBCSLeadByte(static_cast<unsigned char>(text[i])) ? 2 : 1;
  }
  return count;
}

}  // namespace plat
