#include "protocol/packet_writer.h"

#include <cstring>

namespace vonaril {
namespace {

// Writes n (0..999, or 0..9999 for width 4) as zero-padded decimal digits.
void PutDigits(char* out, int n, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + n % 10);
    n /= 10;
  }
}

}  // namespace

void CPacketWriter::Reset() {
  std::memset(buf_, 0, sizeof buf_);
  bodyLen_ = 0;
}

int CPacketWriter::AddTag(int tag, const char* value, int len) {
  if (value == nullptr) {
    len = 0;
  } else if (len < 0) {
    // Only the bytes the tag can carry are looked at, so an unterminated value
    // is never read far past its end.
    const void* end = std::memchr(value, 0, kMaxValueLen + 1);
    len = end ? static_cast<int>(static_cast<const char*>(end) - value) : kMaxValueLen + 1;
  }
  if (len > kMaxValueLen || tag < 0 || tag > 999) return kErrPacketFull;
  const int need = len + kTagHeadLen;
  if (bodyLen_ + need > kMaxSendBody) return kErrPacketFull;

  char* out = buf_ + kHeaderLen + bodyLen_;
  PutDigits(out, tag, 3);
  PutDigits(out + 3, len, 3);
  if (len > 0) std::memcpy(out + kTagHeadLen, value, static_cast<std::size_t>(len));
  bodyLen_ += need;
  return bodyLen_;
}

int CPacketWriter::AddTagInt(int tag, int n) {
  // As "%d" prints it, without the formatting machinery.
  char text[16];
  char* end = text + sizeof text;
  char* p = end;
  unsigned int u = n < 0 ? 0u - static_cast<unsigned int>(n) : static_cast<unsigned int>(n);
  do {
    *--p = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (n < 0) *--p = '-';
  return AddTag(tag, p, static_cast<int>(end - p));
}

int CPacketWriter::AddTagYN(int tag, bool b) { return AddTag(tag, b ? "Y" : "N", 1); }

bool CPacketWriter::SetHeader(int op, int seqNo, int bodyLen) {
  const int seq = static_cast<std::uint16_t>(seqNo);
  if (op < 0 || op > 999 || seq > 999 || bodyLen < 0 || bodyLen > 9999) return false;
  PutDigits(buf_, op, 3);
  PutDigits(buf_ + 3, seq, 3);
  PutDigits(buf_ + 6, bodyLen, 4);
  return true;
}

}  // namespace vonaril
