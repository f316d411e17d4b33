#include "features/sms_batch.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "protocol/codes.h"

namespace vonaril {
namespace {

// Writes n (0..999, or 0..9999 for width 4) as zero-padded decimal digits.
void PutDigits(char* out, std::size_t n, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + n % 10);
    n /= 10;
  }
}

std::size_t GetDigits(const char* in, int width) {
  std::size_t n = 0;
  for (int i = 0; i < width; ++i) n = n * 10 + static_cast<std::size_t>(in[i] - '0');
  return n;
}

// memcpy, without a call for the 8 to 32 bytes of a phone number: two
// overlapping copies of the first and the last bytes.
void CopyShort(char* out, const char* in, std::size_t n) {
  if (n >= 8 && n <= 16) {
    std::uint64_t a, b;
    std::memcpy(&a, in, 8);
    std::memcpy(&b, in + n - 8, 8);
    std::memcpy(out, &a, 8);
    std::memcpy(out + n - 8, &b, 8);
  } else if (n > 16 && n <= 32) {
    char a[16], b[16];
    std::memcpy(a, in, 16);
    std::memcpy(b, in + n - 16, 16);
    std::memcpy(out, a, 16);
    std::memcpy(out + n - 16, b, 16);
  } else if (n > 0) {
    std::memcpy(out, in, n);
  }
}

// Whether the 8 bytes at p are all '0'..'9': every high nibble is 3, and
// adding 6 to the low nibbles (which cannot carry out of a byte once the high
// nibbles are 3) leaves them below 16.
bool EightDigits(const char* p) {
  constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0u, kThrees = 0x3030303030303030u;
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return (w & kHigh) == kThrees && ((w + 0x0606060606060606u) & kHigh) == kThrees;
}

// Whether a text of at least 8 bytes is all digits, 8 bytes at a time (the
// last word overlaps the one before it).
bool AllDigits(std::string_view text) {
  const std::size_t n = text.size();
  bool all = EightDigits(text.data() + n - 8);
  for (std::size_t i = 0; i + 8 < n; i += 8) all &= EightDigits(text.data() + i);
  return all;
}

// An integer tag as the packet writer writes it ("%d"); out has room for 17
// bytes. Returns the end of the tag.
char* PutIntTag(char* out, int tag, int n) {
  unsigned int u = n < 0 ? 0u - static_cast<unsigned int>(n) : static_cast<unsigned int>(n);
  std::size_t len = 1;
  for (unsigned int t = u; t >= 10; t /= 10) ++len;
  len += n < 0;
  PutDigits(out, static_cast<std::size_t>(tag), 3);
  PutDigits(out + 3, len, 3);
  char* const end = out + kTagHeadLen + len;
  char* p = end;
  do {
    *--p = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (n < 0) *--p = '-';
  return end;
}

SmsBulkBatch BulkBatch(const SmsBatch& batch, const SmsItem& item) {
  const SmsHeader& h = batch.header;
  return {h.sendPhone,  h.replyPhone, batch.Text(item), h.publicIp, h.localIp,
          h.identities, h.save,       h.smsType,        item.id};
}

// The tags in front of TAG_REQ_ID of a delivery packet the request engine
// built for item, once it is certain that the rest of the packet is
// TAG_REQ_ID, TAG_DATA_NUM and the item's recipient tags; false otherwise (the
// engine then builds every packet).
bool CutPrefix(const std::string& packet, const SmsBatch& batch, const SmsItem& item,
               std::string& prefix) {
  std::size_t at = kHeaderLen;
  auto tag = [&](std::size_t& pos, std::size_t& code) {
    if (pos + kTagHeadLen > packet.size()) return false;
    code = GetDigits(packet.data() + pos, 3);
    pos += kTagHeadLen + GetDigits(packet.data() + pos + 3, 3);
    return pos <= packet.size();
  };
  while (at < packet.size()) {
    std::size_t next = at, code = 0;
    if (!tag(next, code)) return false;
    if (code == TAG_REQ_ID) {
      std::size_t rest = next;
      if (!tag(rest, code) || code != TAG_DATA_NUM) return false;
      bool same = true;
      batch.recipients.ForEachRun(item.from, item.to, [&](std::string_view run) {
        same = same && std::string_view(packet).substr(rest, run.size()) == run;
        rest += run.size();
      });
      if (!same || rest != packet.size()) return false;
      prefix.assign(packet, kHeaderLen, at - kHeaderLen);
      return true;
    }
    at = next;
  }
  return false;
}

const RequestBody& BulkSendBody() {
  static const RequestBody& body = *FindRequestBody(OP_CLICKTOSMS_BULK_SEND);
  return body;
}

// A delivery of one item: assembled from the cache when it holds the tags of
// the item's text under this context, else built by the request engine (which
// then fills the cache).
RequestResult SendDelivery(CRequestSender& sender, const RequestContext& ctx, int requestId,
                           SmsBatch& batch, const SmsItem& item) {
  SmsPacketCache& c = batch.packets;
  RequestArgs args;
  args.requestId = requestId;
  std::size_t tagBytes = 0;
  batch.recipients.ForEachRun(item.from, item.to,
                              [&](std::string_view run) { tagBytes += run.size(); });
  if (c.text != item.text || c.positionCode != ctx.positionCode || c.sessionId != ctx.sessionId) {
    c.text = UINT32_MAX;
    const std::vector<std::string> to = batch.Recipients(item);
    if (const int err = CRequestSender::BuildSmsBulkSend(ctx, BulkBatch(batch, item), to, c.packet))
      return {err, 0, 0, 0};
    if (CutPrefix(c.packet, batch, item, c.prefix)) {
      c.text = item.text;
      c.sessionId = ctx.sessionId;
      c.positionCode = ctx.positionCode;
    }
    return sender.SendBuilt(BulkSendBody(), args, c.packet);
  }
  // The request engine refuses an item list without items, and a body that
  // does not fit; so does the assembly.
  constexpr std::size_t kIntTagMax = kTagHeadLen + 11;
  const std::size_t most = c.prefix.size() + 2 * kIntTagMax + tagBytes;
  if (item.count == 0) return {kErrRequestArgs, 0, 0, 0};
  // The buffer only grows, so that alike packets write into it without a resize.
  if (c.packet.size() < kHeaderLen + most) c.packet.resize(kHeaderLen + most);
  char* const start = c.packet.data();
  char* p = start + kHeaderLen;
  std::memcpy(p, c.prefix.data(), c.prefix.size());
  p = PutIntTag(p + c.prefix.size(), TAG_REQ_ID, item.id);
  p = PutIntTag(p, TAG_DATA_NUM, static_cast<int>(item.count));
  batch.recipients.ForEachRun(item.from, item.to, [&](std::string_view run) {
    std::memcpy(p, run.data(), run.size());
    p += run.size();
  });
  const std::size_t bodyLen = static_cast<std::size_t>(p - start) - kHeaderLen;
  if (bodyLen > static_cast<std::size_t>(kMaxSendBody)) return {kErrPacketFull, 0, 0, 0};
  PutDigits(start, OP_CLICKTOSMS_BULK_SEND, 3);
  std::memcpy(start + 3, "000", 3);
  PutDigits(start + 6, bodyLen, 4);
  return sender.SendBuilt(BulkSendBody(), args, std::span<char>(start, kHeaderLen + bodyLen));
}

}  // namespace

bool RecipientList::Add(std::string_view number) {
  const std::size_t n = number.size();
  if (n > kMaxNumberLen) return false;
  const std::size_t need = kTagHeadLen + n;
  if (chunks_.empty() || kChunkBytes - chunks_.back().size < need) {
    if (chunks_.size() > 0xffff) return false;
    chunks_.push_back({std::make_shared_for_overwrite<char[]>(kChunkBytes), 0});
  }
  Chunk& c = chunks_.back();
  if (count_ % kSmsRecipientsPerItem == 0)
    groups_.push_back(static_cast<RecipientPos>((chunks_.size() - 1) << 16 | c.size));
  char* p = c.bytes.get() + c.size;
  p[0] = '0' + TAG_RECV_PHONE / 100;
  p[1] = '0' + TAG_RECV_PHONE / 10 % 10;
  p[2] = '0' + TAG_RECV_PHONE % 10;
  PutDigits(p + 3, n, 3);
  CopyShort(p + kTagHeadLen, number.data(), n);
  c.size += need;
  ++count_;
  return true;
}

void RecipientList::Clear() { *this = RecipientList(); }

RecipientPos RecipientList::End() const {
  if (chunks_.empty()) return 0;
  return static_cast<RecipientPos>((chunks_.size() - 1) << 16 | chunks_.back().size);
}

std::string_view RecipientList::Next(RecipientPos& at) const {
  std::size_t c = at >> 16, off = at & 0xffff;
  // A tag that did not fit the rest of a chunk starts the next one.
  if (c < chunks_.size() && off + kTagHeadLen > chunks_[c].size) ++c, off = 0;
  if (c >= chunks_.size() || off + kTagHeadLen > chunks_[c].size) {
    at = End();
    return {};
  }
  const Chunk& k = chunks_[c];
  const char* p = k.bytes.get() + off;
  const std::size_t len = std::min(GetDigits(p + 3, 3), k.size - off - kTagHeadLen);
  at = static_cast<RecipientPos>(c << 16 | (off + kTagHeadLen + len));
  return {p + kTagHeadLen, len};
}

std::size_t RecipientList::MemoryBytes() const {
  return chunks_.capacity() * sizeof(Chunk) + chunks_.size() * kChunkBytes +
         groups_.capacity() * sizeof(RecipientPos);
}

bool RecipientDigits::Parse(std::string_view text) {
  if (text.size() < kMinLen || text.size() > kMaxLen) return false;
  // Numbers are mostly digits only: then they are taken as they are.
  if (AllDigits(text)) {
    digits_ = text;
    return true;
  }
  // Every byte is stored; only a digit moves the end on (no branch per byte).
  std::size_t n = 0;
  for (char c : text) {
    kept_[n] = c;
    n += static_cast<unsigned char>(c - '0') < 10;
  }
  digits_ = std::string_view(kept_.data(), n);
  return n >= kMinLen;
}

int SmsBatch::MessageCount() const {
  long long n = 0;
  for (const SmsItem& it : items) n += it.count;
  return static_cast<int>(std::min<long long>(n, 0x7fffffff));
}

std::vector<std::string> SmsBatch::Recipients(const SmsItem& item) const {
  std::vector<std::string> out;
  out.reserve(item.count);
  RecipientPos at = item.from;
  for (std::uint32_t i = 0; i < item.count; ++i) out.emplace_back(recipients.Next(at));
  return out;
}

std::string_view SmsBatch::FirstRecipient(const SmsItem& item) const {
  RecipientPos at = item.from;
  return item.count > 0 ? recipients.Next(at) : std::string_view();
}

void SmsBatch::StoreIds(SmsItem& item, std::span<const std::pair<int, std::string_view>> ids) {
  if (item.smsIds.empty()) item.smsIds.assign(item.count, 0);
  for (const auto& [id, number] : ids) {
    if (id == 0) continue;
    RecipientPos at = item.from;
    for (std::uint32_t i = 0; i < item.count; ++i) {
      if (recipients.Next(at) != number || item.smsIds[i] != 0) continue;
      item.smsIds[i] = id;
      ++item.delivered;
      ++sentCount;
      break;
    }
  }
}

void SmsBatch::MarkDelivered(SmsItem& item, int id) {
  if (item.smsIds.empty()) item.smsIds.assign(item.count, 0);
  for (int& x : item.smsIds) {
    if (x != 0) continue;
    x = id;
    ++item.delivered;
    ++sentCount;
  }
}

std::size_t SmsBatch::MemoryBytes() const {
  std::size_t n = sizeof *this + recipients.MemoryBytes() + items.capacity() * sizeof(SmsItem);
  for (const std::string& t : texts) n += sizeof t + t.capacity();
  for (const SmsItem& it : items) n += it.smsIds.capacity() * sizeof(int);
  n += packets.sessionId.capacity() + packets.prefix.capacity() + packets.packet.capacity();
  return n;
}

std::unique_ptr<SmsBatch> MakeBroadcastBatch(SmsHeader header, std::vector<std::string> segments,
                                             const RecipientList& recipients) {
  auto b = std::make_unique<SmsBatch>();
  b->broadcast = true;
  b->header = std::move(header);
  b->recipients = recipients;
  b->texts = std::move(segments);
  const std::size_t n = recipients.size();
  const std::size_t groups = recipients.GroupCount();
  b->items.reserve(groups * b->texts.size());
  int id = 0;
  for (std::size_t s = 0; s < b->texts.size(); ++s) {
    for (std::size_t g = 0; g < groups; ++g) {
      SmsItem it;
      it.id = ++id;
      it.text = static_cast<std::uint32_t>(s);
      const std::size_t first = g * kSmsRecipientsPerItem;
      it.first = static_cast<std::uint32_t>(first);
      it.count =
          static_cast<std::uint32_t>(std::min<std::size_t>(kSmsRecipientsPerItem, n - first));
      it.from = recipients.GroupStart(g);
      it.to = g + 1 < groups ? recipients.GroupStart(g + 1) : recipients.End();
      b->items.push_back(std::move(it));
    }
  }
  return b;
}

RequestResult SendSmsItem(CRequestSender& sender, const RequestContext& ctx, int requestId,
                          SmsBatch& batch, const SmsItem& item, bool reservation) {
  if (!reservation) return SendDelivery(sender, ctx, requestId, batch, item);
  const SmsHeader& h = batch.header;
  const std::vector<std::string> to = batch.Recipients(item);
  SmsReservation r{h.replyPhone, batch.Text(item), h.reserveTime, h.save,
                   h.smsType,    h.publicIp,       h.localIp,     h.identities};
  return sender.SendSmsReserve(ctx, requestId, r, to);
}

}  // namespace vonaril
