/*
 * Turns a scripted EngineReply into wire bytes and received bytes into an EngineRequest, both by
 * fixed byte positions. ReplyBytes fills a header of spaces and appends the records; ParseRequest
 * reads the fields only when the size is right.
 */
#include "sim/address/engine_reply.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace sim {

namespace {

constexpr std::size_t kHeaderSize = 377;
constexpr std::string_view kMarker = "#CTL:RFN:TXT:0000=";

// Overwrites in place, so the size of to stays the same and a short text leaves the spaces after
// it. A text over width loses its end: a total of 1234 goes out as "123".
void Put(std::string& to, std::size_t pos, std::size_t width, std::string_view text) {
  text = text.substr(0, width);
  to.replace(pos, text.size(), text);
}

std::string Printed(const char* format, int value) {
  char buf[24];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

std::string Trimmed(std::string_view s) {
  const std::size_t end = s.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1));
}

}  // namespace

std::string ReplyBytes(const EngineReply& reply, int blockNo) {
  std::string data;
  for (const std::string& c : reply.candidates) {
    std::string record(kAddressRecordSize, ' ');
    Put(record, 0, kAddressRecordSize, c);
    data += record;
  }
  const int count = static_cast<int>(reply.candidates.size());
  std::string header(kHeaderSize, ' ');
  // Two candidates give "002160". A scripted length changes this field only, not the data.
  Put(header, 0, 6,
      reply.length_field ? *reply.length_field : Printed("%06d", static_cast<int>(data.size())));
  Put(header, 6, 3, Printed("%3d", reply.total.value_or(count)));
  Put(header, 9, 3, Printed("%03d", blockNo));
  header[12] = reply.next_block;
  Put(header, 13, 2, Printed("%02d", reply.block_count.value_or(count)));
  Put(header, 15, 6, reply.result_code);
  Put(header, 21, 80, reply.result_message);
  return header + data;
}

EngineRequest ParseRequest(std::string raw) {
  EngineRequest r;
  r.raw = std::move(raw);
  r.complete = r.raw.size() == kAddressRequestSize;
  // Set for short requests too; a wrong marker does not stop the fields from being read.
  r.marker_ok = std::string_view(r.raw).substr(0, kMarker.size()) == kMarker;
  if (!r.complete) return r;
  const std::string_view record = std::string_view(r.raw).substr(kMarker.size());
  r.block_no = std::atoi(std::string(record.substr(9, 3)).c_str());
  r.field1 = Trimmed(record.substr(101, 8));
  r.field2 = Trimmed(record.substr(109, 100));
  r.field3 = Trimmed(record.substr(209, 150));
  r.flag = record[359];
  return r;
}

}  // namespace sim
