// Packets of the gateway protocol as the gateway side writes and reads them.
//
// The gateway answers under the request's sequence number and pushes notices
// under 000. An answer whose body does not fit into one packet goes out as
// several: every packet but the last begins with TAG_RESULT "1" (the bytes
// "0010011", the continuation mark), the last begins with the real result, and
// the client joins their bodies in arrival order.
//
// RequestFramer cuts what a client sends into packets. It does not join
// continuation packets: the client registers one pending answer per packet it
// sends (multi-item requests and the 30-recipient cut alike), so the gateway
// answers every packet on its own.
//
// Everything here is plain data and free functions; a RequestFramer belongs
// to the one thread that reads its connection.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct WireTag {
  int code = 0;
  std::string value;  // bytes as they travel (ANSI code page)

  bool operator==(const WireTag&) const = default;
};
using WireTags = std::vector<WireTag>;

// The value of the first tag with that code, or null.
const std::string* FindTag(const WireTags& tags, int code);
// The first tag's value, or fallback.
std::string TagValue(const WireTags& tags, int code, std::string fallback = "");
// The first tag's value read as a number as the client reads it (decimal,
// clamped; no digits read 0), or fallback when there is no such tag.
int TagNumber(const WireTags& tags, int code, int fallback = 0);
// Replaces the value of the first tag with that code, or appends the tag.
void SetTag(WireTags& tags, int code, std::string value);

// The largest body the gateway puts into one packet.
inline constexpr int kMaxAnswerBody = 9989;
// Answers are never cut finer than this (a tag value may be 999 bytes).
inline constexpr int kMinAnswerBody = 1024;

// One packet: "%03d%03d%04d" and the tags, written with CPacketWriter. Tags
// that do not fit are left out (callers cut long answers with
// BuildAnswerPackets).
std::string BuildPacket(int op, int seq, const WireTags& tags);

// The packets of one answer or notice, each body at most maxBody bytes
// (clamped to kMinAnswerBody..kMaxAnswerBody). The first TAG_RESULT of tags
// is the message's result; see the file comment for the marks. A final
// packet never starts with "0010011": a result of "1" is written after the
// first other tag of that packet (or after an empty TAG_REASON when there is
// none), because the client would take the packet for a continuation.
std::vector<std::string> BuildAnswerPackets(int op, int seq, const WireTags& tags,
                                            int maxBody = kMaxAnswerBody);

// The gateway's heartbeat: "0030000007" and the 7-byte body.
inline constexpr char kHeartbeatBody[] = "0010010";
std::string HeartbeatPacket(std::string_view body = kHeartbeatBody);

// Ten bytes that cannot start a packet (the body-length field is no number).
inline constexpr char kGarbageBytes[] = "GARBAGE!!!";

// A packet whose header is sound but whose body holds a tag that declares
// more value bytes than the body has left.
std::string TagsPastEndPacket(int op, int seq);

// One packet received from a client.
struct FramedPacket {
  std::string raw;  // header and body, as received
  int op = 0;
  int seq = 0;
  std::string body;
  WireTags tags;        // the tags up to the first that runs past the end
  bool tags_ok = true;  // false when a tag ran past the end of the body
};

class RequestFramer {
 public:
  // Appends received bytes. Returns false once the stream cannot be framed:
  // a header that is not ten digits, or a body longer than one packet may
  // be. The bytes that broke it stay in Broken().
  bool Feed(std::string_view data);
  // Takes the next complete packet; false when none is complete yet.
  bool Next(FramedPacket& out);
  bool broken() const { return broken_; }
  std::string_view Broken() const { return buffer_; }

 private:
  std::string buffer_;
  bool broken_ = false;
};

// Tags of a body up to the first that runs past its end; ok tells whether
// the whole body was walked.
WireTags ReadTags(std::string_view body, bool* ok = nullptr);

}  // namespace sim
