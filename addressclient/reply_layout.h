// The fixed layouts the library and the address engine exchange: the request
// frame and record, the reply header, the records, and the result area that
// holds the last reply.
//
// Constants and pure functions only; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace adrona {

// Request: the frame marker, then the request record.
inline constexpr std::string_view kFrameMarker = "#CTL:RFN:TXT:0000=";
inline constexpr std::size_t kRecordSize = 377;
inline constexpr std::size_t kRequestSize = kFrameMarker.size() + kRecordSize;  // 395

// Reply: a header as wide as the request record, then the records.
inline constexpr std::size_t kHeaderSize = kRecordSize;
inline constexpr std::size_t kAddrRecordSize = 1080;
inline constexpr std::size_t kMaxRecords = 10;
inline constexpr std::size_t kDataRoom = kAddrRecordSize * kMaxRecords;  // 10800
inline constexpr std::size_t kResultAreaSize = kHeaderSize + kDataRoom;  // 11177

// One fixed-width text field of a record.
struct Field {
  std::size_t pos;
  std::size_t width;
};

// Request record fields.
inline constexpr Field kReqBlockNo{9, 3};
inline constexpr Field kReqField1{101, 8};
inline constexpr Field kReqField2{109, 100};
inline constexpr Field kReqField3{209, 150};
inline constexpr Field kReqFlag{359, 1};

// Reply header fields.
inline constexpr Field kDataLength{0, 6};
inline constexpr Field kTotalCnt{6, 3};
inline constexpr Field kIsNextBlock{12, 1};
inline constexpr Field kBlockCnt{13, 2};
inline constexpr Field kResultCode{15, 6};
inline constexpr Field kResultMsg{21, 80};

inline std::string_view FieldOf(std::string_view bytes, Field f) {
  return bytes.substr(f.pos, f.width);
}

// A header field read as C's atoi reads it: leading blanks, an optional sign,
// then digits up to the first other byte; 0 when there are none. Never reads
// past the field.
int FieldNumber(std::string_view field);

// The declared data length: only a field of six decimal digits is one.
std::optional<std::size_t> DeclaredLength(std::string_view header);

}  // namespace adrona
