// What the address-engine stand-in answers, and how it reads requests.
//
// A reply is the 377-byte header (data length "%06d", total "%3d", the
// request's block number, the next-block flag, the block count "%02d",
// result code and message, the rest spaces) and one 1080-byte record per
// candidate (the text, cut or padded with spaces). Every field can be
// scripted, including a declared length that does not match the data (any
// six bytes) and a block count that does not match the candidates. Texts are
// bytes of the ANSI code page (CP949 for Korean).
//
// Plain values and pure functions; any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace sim {

inline constexpr std::size_t kAddressRequestSize = 395;
inline constexpr std::size_t kAddressRecordSize = 1080;

struct EngineReply {
  std::vector<std::string> candidates;
  std::optional<int> total;        // default: the number of candidates
  std::optional<int> block_count;  // default: the number of candidates
  char next_block = 'N';
  std::string result_code = "000000";
  std::string result_message;
  std::optional<std::string> length_field;  // positions 0-5 as given; default: the data size

  // Delivery. The reply goes out in pieces of these sizes (the rest in one),
  // with piece_delay before every piece but the first.
  std::vector<std::size_t> pieces;
  std::chrono::milliseconds piece_delay{0};
  std::optional<std::size_t> close_after;  // close once this many bytes went out
  bool answer = true;  // false: take the request and keep silent until the client leaves
};

// The bytes of the reply to a request for block blockNo.
std::string ReplyBytes(const EngineReply& reply, int blockNo);

// One request as the stand-in received it. The fields are read from a
// complete request (all 395 bytes came) with their trailing spaces removed.
struct EngineRequest {
  std::string raw;
  bool complete = false;
  bool marker_ok = false;  // starts with "#CTL:RFN:TXT:0000="
  int block_no = -1;
  std::string field1, field2, field3;
  char flag = ' ';
};

EngineRequest ParseRequest(std::string raw);

}  // namespace sim
