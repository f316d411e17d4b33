#include "protocol/packet_parser.h"

#include <algorithm>
#include <cstring>

#include "protocol/codes.h"
#include "protocol/tags.h"

namespace vonaril {
namespace {

// "0010011": TAG_RESULT, length 1, value "1": the gateway has more packets.
constexpr char kMoreFollows[] = "0010011";
constexpr int kMoreFollowsLen = 7;

// The most row storage that the parser keeps between messages: the rows of a
// full packet of any list, and of most joined ones.
constexpr std::size_t kSpareRowBytes = 256 * 1024;

bool AllDigits(const char* p, int n) {
  for (int i = 0; i < n; ++i)
    if (p[i] < '0' || p[i] > '9') return false;
  return true;
}

PacketHeader ParseHeader(const char* h) {
  PacketHeader hdr;
  hdr.nOpCode = ReadDecimalField(h, 3);
  hdr.nSeqNo = ReadDecimalField(h + 3, 3);
  hdr.nBodyLen = ReadDecimalField(h + 6, 4);
  return hdr;
}

}  // namespace

BrokenReason ReadBodyLength(const char* header, int* bodyLen) {
  *bodyLen = 0;
  if (!AllDigits(header + 6, 4)) return BrokenReason::kBadBodyLength;
  const int n = ReadDecimalField(header + 6, 4);
  if (n > kMaxRecvBody) return BrokenReason::kBodyTooLong;
  *bodyLen = n;
  return BrokenReason::kNone;
}

std::string_view BrokenReasonText(BrokenReason r) {
  switch (r) {
    case BrokenReason::kNone:
      return "none";
    case BrokenReason::kBodyTooLong:
      return "declared body longer than 9990 bytes";
    case BrokenReason::kBadBodyLength:
      return "body length is not four digits";
    case BrokenReason::kJoinTooLong:
      return "continuation packets pass the joined-body cap";
    case BrokenReason::kTagsPastEnd:
      return "a tag runs past the end of the body";
  }
  return "unknown";
}

CPacketParser::CPacketParser()
    : record_(nullptr, RecordDeleter{}), spare_(nullptr, RecordDeleter{}) {
  std::memset(headerText_, 0, sizeof headerText_);
  std::memset(lastHeldHeader_, 0, sizeof lastHeldHeader_);
  std::memset(msgHeader_, 0, sizeof msgHeader_);
  // One full packet fits without growing; the buffers keep their capacity.
  assembly_.reserve(kMaxRecvBody + 1);
  message_.reserve(kMaxRecvBody + 1);
}

int CPacketParser::Feed(const char* data, int len, int& consumed) {
  consumed = 0;
  if (data == nullptr || len <= 0) return kFeedNeedMore;
  int pos = 0;
  while (pos < len) {
    if (headerHeld_ < kHeaderLen) {
      const int n = std::min(kHeaderLen - headerHeld_, len - pos);
      std::memcpy(headerText_ + headerHeld_, data + pos, static_cast<std::size_t>(n));
      headerHeld_ += n;
      pos += n;
      if (headerHeld_ < kHeaderLen) break;

      // The length decides where the next packet starts; one that cannot be
      // read leaves no way to find it.
      if (BrokenReason why = ReadBodyLength(headerText_, &bodyLen_); why != BrokenReason::kNone)
        return Broken(why, pos, consumed);
      if (assembly_.size() + static_cast<std::size_t>(bodyLen_) > kMaxJoinedBody)
        return Broken(BrokenReason::kJoinTooLong, pos, consumed);
      bodyHeld_ = 0;
    }

    if (bodyLen_ == 0) {
      // Carries nothing of its own; closes the held message, if any.
      headerHeld_ = 0;
      if (heldPackets_ == 0) continue;
    } else {
      const int n = std::min(bodyLen_ - bodyHeld_, len - pos);
      assembly_.append(data + pos, static_cast<std::size_t>(n));
      bodyHeld_ += n;
      pos += n;
      if (bodyHeld_ < bodyLen_) break;

      const char* body = assembly_.data() + (assembly_.size() - static_cast<std::size_t>(bodyLen_));
      const bool more =
          bodyLen_ < kMoreFollowsLen || std::memcmp(body, kMoreFollows, kMoreFollowsLen) == 0;
      std::memcpy(lastHeldHeader_, headerText_, kHeaderLen);
      ++heldPackets_;
      headerHeld_ = 0;
      bodyLen_ = 0;
      bodyHeld_ = 0;
      if (more) continue;
    }

    // A message is complete: the held bodies joined under the last header.
    ReleaseMessage();
    std::memcpy(msgHeader_, lastHeldHeader_, kHeaderLen);
    msgHeaderLen_ = kHeaderLen;
    header_ = ParseHeader(msgHeader_);
    message_.swap(assembly_);
    msgPackets_ = heldPackets_;
    ClearAssembly();

    const int op = header_.nOpCode;
    if (!HasResponseParser(op)) {
      if (onDrop_) onDrop_(DroppedMessage{header_, MessageHeaderText(), message_, msgPackets_});
      ReleaseMessage();
      continue;
    }
    // One walk parses the body and checks its framing. The heartbeat's body is
    // not read (it has no record), so its form is the gateway's affair.
    bool whole = true;
    record_ = ParseResponse(op, message_, whole, spare_);
    if (!whole) return Broken(BrokenReason::kTagsPastEnd, pos, consumed);
    consumed = pos;
    return kFeedMessage;
  }
  consumed = pos;
  return kFeedNeedMore;
}

int CPacketParser::Broken(BrokenReason why, int taken, int& consumed) {
  Clear();
  broken_ = why;
  consumed = taken;
  return kFeedBroken;
}

void CPacketParser::ReleaseMessage() {
  RetireRecord(record_, spare_, kSpareRowBytes);
  header_ = PacketHeader{};
  msgHeaderLen_ = 0;
  message_.clear();
  msgPackets_ = 0;
}

void CPacketParser::ClearAssembly() {
  assembly_.clear();
  heldPackets_ = 0;
  headerHeld_ = 0;
  bodyLen_ = 0;
  bodyHeld_ = 0;
}

void CPacketParser::Reset(int /*op*/) {
  ReleaseMessage();
  // Drop the packet in reception, keep the held packets before it.
  assembly_.resize(assembly_.size() - static_cast<std::size_t>(bodyHeld_));
  headerHeld_ = 0;
  bodyLen_ = 0;
  bodyHeld_ = 0;
}

void CPacketParser::Clear() {
  ReleaseMessage();
  spare_.reset();
  ClearAssembly();
  broken_ = BrokenReason::kNone;
}

int CPacketParser::CountTags(const char* body, int len) {
  if (body == nullptr || len <= 0) return 0;
  return vonaril::CountTags(std::string_view(body, static_cast<std::size_t>(len)));
}

bool CPacketParser::ReadTag(const char* body, int len, int& pos, int& tag, char* value) {
  if (body == nullptr || len <= 0 || pos < 0) return false;
  std::size_t p = static_cast<std::size_t>(pos);
  Tag t;
  if (!NextTag(std::string_view(body, static_cast<std::size_t>(len)), p, t)) return false;
  tag = t.code;
  std::memcpy(value, t.value.data(), t.value.size());
  value[t.value.size()] = '\0';
  pos = static_cast<int>(p);
  return true;
}

}  // namespace vonaril
