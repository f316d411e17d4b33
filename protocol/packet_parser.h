// CPacketParser: cuts the byte stream from the gateway into messages.
//
// One parser per connection, used by one thread (the dispatcher); it has no
// lock. Every new connection starts with an empty parser: the session creates
// one or calls Clear() when it (re)connects, so that packets held from an old
// connection never join a message of the new one.
//
// Feed takes bytes in pieces of any size. A packet whose body is shorter than 7
// bytes or starts with "0010011" (TAG_RESULT = "1") is held: the gateway has
// more packets for the same message, and their bodies are joined in arrival
// order under the header of the last one. A packet whose declared body length
// is 0 carries nothing; it closes a message that held packets wait for.
//
// After Feed returns kFeedMessage the parser owns the message (header, header
// text, joined body, response record) until Reset(); the caller handles it,
// calls Reset, and feeds the bytes after the consumed ones. Messages of an
// operation without a response parser are dropped (the drop handler, if set,
// sees them first).
//
// kFeedBroken means the stream cannot be framed any further: a header declares
// more than kMaxRecvBody body bytes or has a body length that is not four
// digits, joined packets pass kMaxJoinedBody, or a message body's tags run past
// its end (not checked for OP_HEARTBEAT, whose body nothing reads, nor for
// dropped messages). The parser has already dropped everything it held; the
// caller should drop the connection and build a new one. The operation and
// sequence fields are read as their leading digits and never break a stream.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "protocol/packet_limits.h"
#include "protocol/record.h"

namespace vonaril {

struct PacketHeader {
  int nOpCode = 0;
  int nSeqNo = 0;    // 0..999 on the wire; the request table keys on it as 16-bit unsigned
  int nBodyLen = 0;  // as declared by the (last) packet's header
};

enum FeedResult : int {
  kFeedBroken = -1,   // stream out of frame; parser emptied (see BrokenReason)
  kFeedMessage = 0,   // one message complete
  kFeedNeedMore = 1,  // all bytes taken, no message yet
};

enum class BrokenReason {
  kNone,
  kBodyTooLong,    // a header declares more than kMaxRecvBody bytes
  kBadBodyLength,  // the body-length field is not four digits
  kJoinTooLong,    // held packets would pass kMaxJoinedBody
  kTagsPastEnd,    // a tag of the joined body runs past its end
};

std::string_view BrokenReasonText(BrokenReason r);

// The framing rule of the stream, for the parser and the connection's
// receiver alike: the body length that a packet header (kHeaderLen
// characters) declares goes to *bodyLen. kNone, or the reason the stream is
// broken from this header on: kBadBodyLength when the field is not four
// digits (nothing tells where the next packet starts), kBodyTooLong when it
// declares more than kMaxRecvBody bytes.
BrokenReason ReadBodyLength(const char* header, int* bodyLen);

// A message that was complete but had no response parser.
struct DroppedMessage {
  PacketHeader header;
  std::string_view headerText;  // 10 characters
  std::string_view body;        // joined body
  int packets = 0;              // packets joined into it
};

class CPacketParser {
 public:
  using DropHandler = std::function<void(const DroppedMessage&)>;

  CPacketParser();
  CPacketParser(const CPacketParser&) = delete;
  CPacketParser& operator=(const CPacketParser&) = delete;

  // Takes bytes from data[0..len) until a message is complete or all are
  // taken; consumed receives the count taken. Returns a FeedResult.
  int Feed(const char* data, int len, int& consumed);

  // The completed message; valid from a kFeedMessage return until Reset.
  const PacketHeader& Header() const { return header_; }
  // The response record; null for OP_HEARTBEAT. Owned by the parser.
  void* Result() const { return record_.get(); }
  // The header text the message was delivered under (the last packet's).
  std::string_view MessageHeaderText() const { return std::string_view(msgHeader_, msgHeaderLen_); }
  // The joined body, zero-terminated (data()[size()] == 0).
  std::string_view MessageBody() const { return message_; }
  // Packets joined into the message (1 when it came in one packet).
  int MessagePackets() const { return msgPackets_; }

  // Releases the delivered message: header, texts and record (freed the way
  // the record's own operation requires; op is the caller's message operation
  // and is not trusted over it). The packet in reception is cleared as well;
  // held continuation packets stay.
  void Reset(int op);

  // Empties the parser completely: held packets, the packet in reception and
  // any delivered message. A new connection starts here.
  void Clear();

  // Why the last kFeedBroken happened; kNone after Clear.
  BrokenReason LastBroken() const { return broken_; }

  // Called for every dropped message, inside Feed, on the feeding thread.
  void SetDropHandler(DropHandler h) { onDrop_ = std::move(h); }

  // Bytes taken but not yet part of a message: the bodies of held packets and
  // what has arrived of the packet in reception. 0 between messages.
  std::size_t HeldBytes() const { return assembly_.size() + static_cast<std::size_t>(headerHeld_); }
  // Completed packets that wait for their continuation.
  int HeldPackets() const { return heldPackets_; }

  // Number of tags in a body, or -1 when a tag runs past its end.
  static int CountTags(const char* body, int len);
  // Reads the tag at pos: code into tag, value into value (at least
  // kMaxValueLen + 1 bytes) zero-terminated; pos moves past the tag. Returns
  // false, changing nothing, when the tag does not fit into body[0..len).
  static bool ReadTag(const char* body, int len, int& pos, int& tag, char* value);

 private:
  int Broken(BrokenReason why, int taken, int& consumed);
  void ReleaseMessage();
  void ClearAssembly();

  // Packet in reception.
  char headerText_[kHeaderLen + 1];
  int headerHeld_ = 0;
  int bodyLen_ = 0;   // declared by the packet in reception
  int bodyHeld_ = 0;  // body bytes of it received
  // Bodies of the held packets, then the body of the packet in reception.
  std::string assembly_;
  int heldPackets_ = 0;
  char lastHeldHeader_[kHeaderLen + 1];

  // Delivered message.
  PacketHeader header_;
  char msgHeader_[kHeaderLen + 1];
  int msgHeaderLen_ = 0;
  std::string message_;
  int msgPackets_ = 0;
  RecordPtr record_;
  // An empty record that keeps the row storage of an earlier list message,
  // for the next message of its type (see RetireRecord).
  RecordPtr spare_;

  BrokenReason broken_ = BrokenReason::kNone;
  DropHandler onDrop_;
};

}  // namespace vonaril
