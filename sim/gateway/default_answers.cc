/*
 * Builds an answer for an operation by walking the header fields of its record layout and choosing
 * one value per tag: a fixed result, the row count, the request's own value, the clock, the table
 * below or the field's kind. The given rows are appended unchanged after the header.
 */
#include "sim/gateway/default_answers.h"

#include <ctime>
#include <set>
#include <string>

#include "protocol/codes.h"
#include "protocol/record.h"

namespace sim {
namespace {

struct TagDefault {
  int tag;
  const char* value;
};

// Values that let the client's chains go on where "0" would stop them.
const TagDefault kTagDefaults[] = {
    {vonaril::TAG_SMS_LIMIT_CNT_PER_MONTH, "1000"},
    {vonaril::TAG_SMS_LIMIT_CNT_PER_DAY, "100"},
    {vonaril::TAG_SMS_LIMIT_CNT_PER_1TIME, "100"},
    {vonaril::TAG_VOICEMSG_LIMIT_CNT_PER_MONTH, "1000"},
    {vonaril::TAG_SMS_FREE_COUNT1, "10"},
    {vonaril::TAG_SMS_FREE_COUNT2, "10"},
    {vonaril::TAG_SMS_FREE_COUNT3, "10"},
    {vonaril::TAG_SMS_FREE_COUNT4, "10"},
    {vonaril::TAG_SMS_FREE_COUNT5, "10"},
    {vonaril::TAG_SMS_CNT, "10"},
    {vonaril::TAG_CONFERENCE_ID, "1"},
    {vonaril::TAG_RESERVE_SMS_ID, "1"},
    {vonaril::TAG_REQ_ID, "1"},
    {vonaril::TAG_USER_STATUS, "1"},
};

std::string ServerTime() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  // localtime_r fills the caller's tm, so threads do not share the static buffer that localtime
  // uses.
  localtime_r(&now, &tm);
  char text[32];
  // Gives 14 digits, which fit the buffer: 2 January 2030, 03:04:05 becomes 20300102030405.
  std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &tm);
  return text;
}

}  // namespace

bool HasDefaultAnswer(int op) { return vonaril::FindRecordLayout(op) != nullptr; }

WireTags DefaultAnswer(int op, const WireTags& request, const std::vector<WireTags>& rows) {
  WireTags answer;
  const vonaril::RecordLayout* layout = vonaril::FindRecordLayout(op);
  // Without a layout the answer is empty and the rows are dropped too.
  if (layout == nullptr) return answer;
  std::set<int> seen;
  for (const vonaril::RecordField& f : layout->header) {
    // A tag that the layout lists twice is answered once, at its first place.
    if (!seen.insert(f.tag).second) continue;
    // The result and the row count are settled before the echo, so a request that carries these
    // tags cannot change them.
    if (f.tag == vonaril::TAG_RESULT) {
      answer.push_back({f.tag, "0"});
    } else if (f.tag == vonaril::TAG_DATA_NUM) {
      answer.push_back({f.tag, std::to_string(rows.size())});
    } else if (const std::string* echo = FindTag(request, f.tag)) {
      answer.push_back({f.tag, *echo});
    } else if (f.tag == vonaril::TAG_SERVER_TIME) {
      answer.push_back({f.tag, ServerTime()});
    } else {
      const char* fixed = nullptr;
      for (const TagDefault& d : kTagDefaults) {
        if (d.tag == f.tag) fixed = d.value;
      }
      if (fixed) {
        answer.push_back({f.tag, fixed});
      } else if (f.kind == vonaril::FieldKind::kInt) {
        answer.push_back({f.tag, "0"});
      } else if (f.kind == vonaril::FieldKind::kFlag) {
        answer.push_back({f.tag, "N"});
      }
    }
  }
  for (const WireTags& row : rows) answer.insert(answer.end(), row.begin(), row.end());
  return answer;
}

}  // namespace sim
