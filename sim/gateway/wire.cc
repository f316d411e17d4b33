/*
 * Writes and reads the gateway's packets, a ten-digit header followed by tags. On the way out,
 * BuildAnswerPackets divides the tags among packets and BuildPacket serialises each one under the
 * same op and sequence number. On the way in, RequestFramer collects bytes in a buffer; Feed
 * checks the header at its front and Next cuts a packet off and has ReadTags split the body. Once
 * a header is found unsound, the framer stays broken and gives out no more packets.
 */
#include "sim/gateway/wire.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>

#include "protocol/codes.h"
#include "protocol/packet_limits.h"
#include "protocol/packet_writer.h"
#include "protocol/record.h"
#include "protocol/tags.h"

namespace sim {
namespace {

using vonaril::kHeaderLen;
using vonaril::kTagHeadLen;

std::size_t TagSize(const WireTag& t) { return kTagHeadLen + t.value.size(); }

bool AllDigits(std::string_view s) {
  // Taking unsigned char matters: isdigit is undefined for negative values, which bytes above 127
  // may be as plain char.
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// The tags of one final packet in wire order, with the result first unless
// that would read as a continuation mark.
WireTags FinalPacketTags(const WireTag* result, WireTags rest) {
  if (result == nullptr) return rest;
  if (result->value != "1") {
    rest.insert(rest.begin(), *result);
  } else if (rest.empty()) {
    rest = {{vonaril::TAG_REASON, ""}, *result};
  } else {
    // Any other tag in front is enough to keep the body from starting with the mark.
    rest.insert(rest.begin() + 1, *result);
  }
  return rest;
}

}  // namespace

const std::string* FindTag(const WireTags& tags, int code) {
  for (const WireTag& t : tags) {
    if (t.code == code) return &t.value;
  }
  return nullptr;
}

std::string TagValue(const WireTags& tags, int code, std::string fallback) {
  const std::string* v = FindTag(tags, code);
  // A tag that is present but empty yields the empty string, not the fallback.
  return v ? *v : fallback;
}

int TagNumber(const WireTags& tags, int code, int fallback) {
  const std::string* v = FindTag(tags, code);
  return v ? vonaril::ReadIntValue(*v) : fallback;
}

void SetTag(WireTags& tags, int code, std::string value) {
  for (WireTag& t : tags) {
    if (t.code == code) {
      t.value = std::move(value);
      return;
    }
  }
  tags.push_back({code, std::move(value)});
}

std::string BuildPacket(int op, int seq, const WireTags& tags) {
  vonaril::CPacketWriter w;
  for (const WireTag& t : tags) w.AddTag(t.code, t.value.data(), static_cast<int>(t.value.size()));
  // The header carries the body length, so it can only be set after the tags are in.
  w.SetHeader(op, seq, w.BodyLen());
  int len = 0;
  const char* p = w.GetPacket(len);
  // Copied out here because the writer, which hands out the pointer, ends with this function.
  return std::string(p, static_cast<std::size_t>(len));
}

std::vector<std::string> BuildAnswerPackets(int op, int seq, const WireTags& tags, int maxBody) {
  const std::size_t max =
      static_cast<std::size_t>(std::clamp(maxBody, kMinAnswerBody, kMaxAnswerBody));
  std::optional<WireTag> result;
  WireTags rest;
  for (const WireTag& t : tags) {
    // Only the first result is lifted out; later ones stay among the other tags, in their order.
    if (!result && t.code == vonaril::TAG_RESULT) {
      result = t;
    } else {
      rest.push_back(t);
    }
  }
  // Room kept for the result in the final packet, with a tag head more for the empty TAG_REASON
  // that a result of "1" may need.
  const std::size_t resultSize =
      result ? TagSize(*result) + (result->value == "1" ? kTagHeadLen : 0) : 0;
  static const WireTag kMark{vonaril::TAG_RESULT, "1"};

  std::vector<std::string> packets;
  std::size_t i = 0;
  for (;;) {
    std::size_t remaining = resultSize;
    for (std::size_t k = i; k < rest.size(); ++k) remaining += TagSize(rest[k]);
    // With a limit of 1024, result "0" and three values of 500 bytes, the total is 7 + 3 * 506 =
    // 1525, so a cut is needed. The first body takes the mark and two tags (1019 bytes), the final
    // one the result and the third tag (513).
    if (remaining <= max) break;
    // A continuation packet: the mark, then as many tags as fit (at least one,
    // so that the cut always moves on).
    WireTags chunk{kMark};
    std::size_t size = TagSize(kMark);
    while (i < rest.size() && (chunk.size() == 1 || size + TagSize(rest[i]) <= max)) {
      size += TagSize(rest[i]);
      chunk.push_back(rest[i++]);
    }
    packets.push_back(BuildPacket(op, seq, chunk));
  }
  packets.push_back(BuildPacket(
      op, seq,
      FinalPacketTags(result ? &*result : nullptr, WireTags(rest.begin() + i, rest.end()))));
  return packets;
}

std::string HeartbeatPacket(std::string_view body) {
  char head[16];
  std::snprintf(head, sizeof head, "%03d000%04d", vonaril::OP_HEARTBEAT,
                static_cast<int>(body.size()));
  // The length field follows the body passed in, so a caller's own body is still framed correctly.
  return std::string(head) + std::string(body);
}

std::string TagsPastEndPacket(int op, int seq) {
  // TAG_RESULT "0", then TAG_POSITION_CODE declaring 10 bytes of which 2 follow.
  const std::string body =
      "0010010053010"
      "12";
  char head[16];
  // The header gives the true body length, 15, so framing succeeds and only the walk over the tags
  // fails.
  std::snprintf(head, sizeof head, "%03d%03d%04d", op, seq, static_cast<int>(body.size()));
  return head + body;
}

WireTags ReadTags(std::string_view body, bool* ok) {
  WireTags tags;
  // Tags read before a failure are kept, so a caller that needs a whole body must look at ok.
  const bool whole = vonaril::ForEachTag(body, [&](const vonaril::Tag& t) {
    tags.push_back({t.code, std::string(t.value)});
  });
  if (ok) *ok = whole;
  return tags;
}

bool RequestFramer::Feed(std::string_view data) {
  if (broken_) return false;
  buffer_.append(data);
  if (buffer_.size() >= static_cast<std::size_t>(kHeaderLen)) {
    const std::string_view head(buffer_.data(), kHeaderLen);
    // The digit check comes first, so the length is only read from a numeric field. Just the
    // header at the front of the buffer is examined; one behind it waits until Next has removed
    // the packet before it.
    if (!AllDigits(head) || vonaril::ReadDecimalField(head.data() + 6, 4) > vonaril::kMaxRecvBody) {
      broken_ = true;
    }
  }
  return !broken_;
}

bool RequestFramer::Next(FramedPacket& out) {
  if (broken_ || buffer_.size() < static_cast<std::size_t>(kHeaderLen)) return false;
  const std::size_t bodyLen =
      static_cast<std::size_t>(vonaril::ReadDecimalField(buffer_.data() + 6, 4));
  const std::size_t total = kHeaderLen + bodyLen;
  // Nothing has been consumed yet, so the call can be repeated after more bytes arrive.
  if (buffer_.size() < total) return false;
  // Resets every field, so a reused packet keeps nothing from the last one.
  out = FramedPacket{};
  out.raw = buffer_.substr(0, total);
  out.op = vonaril::ReadDecimalField(buffer_.data(), 3);
  out.seq = vonaril::ReadDecimalField(buffer_.data() + 3, 3);
  out.body = out.raw.substr(kHeaderLen);
  out.tags = ReadTags(out.body, &out.tags_ok);
  buffer_.erase(0, total);
  // The next header, if it has arrived, must be sound as well.
  Feed({});
  // The packet just taken is still delivered if the header after it is bad; the next call then
  // returns false.
  return true;
}

}  // namespace sim
