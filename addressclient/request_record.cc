/*
 * Lays the request out by overwriting parts of a record that starts as all spaces, so whatever is
 * not written stays padding. Each address text is normalised first and cut second, so surplus
 * spaces do not use up the field's width.
 */
#include "addressclient/request_record.h"

#include <cstdio>

#include "addressclient/reply_layout.h"
#include "platform/base/codepage.h"

namespace adrona {

namespace {

void Place(std::string& record, Field f, std::string_view text) {
  text = CutAtCharBoundary(text, f.width);
  // Replaces exactly as many bytes as it inserts, which keeps the record's size and the positions
  // of later fields.
  record.replace(f.pos, text.size(), text);
}

}  // namespace

std::string NormaliseSpaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out.push_back(c);
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string_view CutAtCharBoundary(std::string_view text, std::size_t width) {
  if (text.size() <= width) return text;
  std::size_t end = 0;
  while (end < width) {
    // With "A" and four double-byte characters in width 8, end goes 1, 3, 5, 7 and stops, since 9
    // would be too far.
    const std::size_t step = plat::IsDBCSLeadByte(static_cast<unsigned char>(text[end])) ? 2 : 1;
    if (end + step > width) break;
    end += step;
  }
  return text.substr(0, end);
}

bool BlockNoFits(int blockNo) { return blockNo >= 0 && blockNo <= 999; }

std::string BuildRequestRecord(std::string_view field1, std::string_view field2,
                               std::string_view field3, std::string_view flag, int blockNo) {
  std::string record(kRecordSize, ' ');
  char digits[8];
  // A number that does not fit is sent as "000".
  std::snprintf(digits, sizeof digits, "%03d", BlockNoFits(blockNo) ? blockNo : 0);
  Place(record, kReqBlockNo, digits);
  Place(record, kReqField1, NormaliseSpaces(field1));
  Place(record, kReqField2, NormaliseSpaces(field2));
  Place(record, kReqField3, NormaliseSpaces(field3));
  if (!flag.empty()) record[kReqFlag.pos] = flag[0];
  return record;
}

std::string FrameRequest(std::string_view record) {
  std::string message(kFrameMarker);
  message.append(record);
  return message;
}

}  // namespace adrona
