// Response-record parsing: an SMS sent-box page of 100 rows (about 9000 body
// bytes) parsed into its record, against memcpy of the same body.
//   record_parse  parse time / memcpy time
//   record_walk   the walk from tag head to tag head alone, storing nothing
//                 (CountTags) / memcpy time: the floor under record_parse,
//                 set by the chain from one head to the next (each head's
//                 place depends on the length read from the one before)
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/harness.h"
#include "protocol/codes.h"
#include "protocol/record.h"
#include "protocol/records.h"
#include "protocol/tags.h"

namespace vonaril {
namespace {

using zavbench::Check;

void AddTag(std::string& body, int code, const std::string& value) {
  char head[8];
  std::snprintf(head, sizeof head, "%03d%03zu", code, value.size());
  body += head;
  body += value;
}

std::string SentBoxPage(int rows) {
  std::string body;
  AddTag(body, TAG_RESULT, "1");
  AddTag(body, TAG_POSITION_CODE, "2");
  AddTag(body, TAG_START_INDEX, "1");
  AddTag(body, TAG_ITEM_COUNT, std::to_string(rows));
  AddTag(body, TAG_ITEM_TOTAL_COUNT, "1234");
  AddTag(body, TAG_DATA_NUM, std::to_string(rows));
  for (int i = 0; i < rows; ++i) {
    AddTag(body, TAG_SEND_SMS_ID, std::to_string(100000 + i));
    AddTag(body, TAG_SEND_TIME, "20140428021325");
    AddTag(body, TAG_RECV_PHONE, "01098765432");
    AddTag(body, TAG_MESSAGE, "Meeting moved to 3pm, room 2");
    AddTag(body, TAG_SMS_SEND_RESULT, std::to_string(i % 3));
  }
  return body;
}

void RecordParse() {
  constexpr int kRows = 100;
  constexpr int kReps = 20000;
  const std::string body = SentBoxPage(kRows);
  std::vector<char> dst(body.size());
  const auto copy = [&] {
    for (int i = 0; i < kReps; ++i) {
      std::memcpy(dst.data(), body.data(), body.size());
      zavbench::KeepMemory();
    }
  };
  zavbench::Compare("record_parse", "10", copy, [&] {
    for (int i = 0; i < kReps; ++i) {
      RecordPtr record = ParseResponse(OP_CLICKTOSMS_SENDSMS_PAGE_LIST, body);
      const auto* r =
          RecordAs<SendSmsPageListRecord>(OP_CLICKTOSMS_SENDSMS_PAGE_LIST, record.get());
      Check(r && r->rows.size() == kRows && r->rows.back().nSendSmsId == 100000 + kRows - 1,
            "rows not parsed");
    }
  });
  const int tags = 6 + 5 * kRows;
  zavbench::Compare("record_walk", "-", copy, [&] {
    for (int i = 0; i < kReps; ++i) {
      const int n = CountTags(body);
      zavbench::Keep(n);
      Check(n == tags, "tags not walked");
    }
  });
}

}  // namespace
}  // namespace vonaril

int main() { vonaril::RecordParse(); }
