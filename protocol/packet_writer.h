// CPacketWriter: builds one outgoing gateway packet in a fixed buffer.
//
// Use per request: Reset, the tags, SetHeader(op, seqNo, BodyLen()), GetPacket,
// then hand pointer and length to the send path. The writer owns its buffer; the
// pointer from GetPacket is valid until the next Reset or the writer's end. A
// writer is a short-lived local of the thread that builds the request; it has
// no lock. Nothing is allocated.
//
// A tag that does not fit (body above kMaxSendBody bytes, value above
// kMaxValueLen bytes, or a tag code outside 0..999) is refused with
// kErrPacketFull and the body stays as it was; the byte after the last written
// one is always zero.
#pragma once

#include <cstdint>

#include "protocol/packet_limits.h"

namespace vonaril {

class CPacketWriter {
 public:
  CPacketWriter() { Reset(); }
  CPacketWriter(const CPacketWriter&) = delete;
  CPacketWriter& operator=(const CPacketWriter&) = delete;

  // Zero-fills the buffer and empties the body.
  void Reset();

  // Appends code, 3-digit length and value. len < 0 means up to the value's
  // terminating zero; a null value has length 0 whatever len says. Returns the
  // new body length or kErrPacketFull.
  int AddTag(int tag, const char* value, int len = -1);

  // The value is n as "%d" prints it.
  int AddTagInt(int tag, int n);

  // The value is "Y" when b is true, else "N".
  int AddTagYN(int tag, bool b);

  int BodyLen() const { return bodyLen_; }

  // Writes the 10 header characters "%03d%03d%04d" at the start of the buffer;
  // seqNo is taken as a 16-bit unsigned number. Returns false, leaving the
  // header untouched, when a field does not fit its width (op or seqNo above
  // 999, bodyLen outside 0..9999, op negative).
  bool SetHeader(int op, int seqNo, int bodyLen);

  // The packet from its first header byte; len = body length + 10.
  const char* GetPacket(int& len) const {
    len = bodyLen_ + kHeaderLen;
    return buf_;
  }

 private:
  char buf_[kPacketBufferSize];
  int bodyLen_ = 0;
};

}  // namespace vonaril
