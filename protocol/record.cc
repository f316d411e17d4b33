// Interim record table: every parsed operation keeps only its result. Replaced
// by the declarative record tables.
#include "protocol/record.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "protocol/codes.h"
#include "protocol/tags.h"

namespace vonaril {
namespace {

struct ResultRecord {
  int nResult = -1;
};

constexpr int kParsed[] = {1,   2,   4,   7,   8,   9,   10,  11,  14,  20,  22,  23,  24,  30,
                           31,  32,  33,  34,  35,  36,  37,  38,  39,  40,  41,  60,  61,  70,
                           71,  73,  100, 101, 102, 103, 104, 106, 107, 108, 110, 111, 113, 119,
                           120, 121, 122, 123, 124, 201, 202, 203, 204, 211, 212, 213, 214, 215,
                           216, 217, 218, 220, 221, 222, 231, 232, 233, 234, 236, 237, 238, 241,
                           242, 243, 244, 300, 306, 307, 308, 312, 320, 321, 322, 323, 324, 325,
                           327, 328, 329, 331, 408, 409, 410, 411, 412, 420, 421, 441, 442, 443};

bool HasRecord(int op) {
  for (int c : kParsed)
    if (c == op) return true;
  return false;
}

}  // namespace

void FreeRecord(int, void* record) noexcept { delete static_cast<ResultRecord*>(record); }

bool HasResponseParser(int op) { return op == OP_HEARTBEAT || HasRecord(op); }

RecordPtr ParseResponse(int op, std::string_view body) {
  if (!HasRecord(op)) return RecordPtr(nullptr, RecordDeleter{op});
  auto* r = new ResultRecord;
  r->nResult = ParseResultOnly(body);
  return RecordPtr(r, RecordDeleter{op});
}

RecordPtr CopyRecord(int op, const void* record) {
  if (!record || !HasRecord(op)) return RecordPtr(nullptr, RecordDeleter{op});
  return RecordPtr(new ResultRecord(*static_cast<const ResultRecord*>(record)), RecordDeleter{op});
}

int ParseResultOnly(std::string_view body, char* text, std::size_t cap) {
  int result = -1;
  ForEachTag(body, [&](const Tag& t) {
    if (t.code == TAG_RESULT) {
      result = std::atoi(std::string(t.value).c_str());
    } else if (text && cap > 0) {
      // "처리되지 않은 TAG." in CP949.
      std::snprintf(text, cap,
                    "\xC3\xB3\xB8\xAE\xB5\xC7\xC1\xF6 \xBE\xCA\xC0\xBA TAG. nTagCode=%d, szTagValue=%.*s",
                    t.code, static_cast<int>(t.value.size()), t.value.data());
    }
  });
  return result;
}

}  // namespace vonaril
