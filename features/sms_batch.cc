#include "features/sms_batch.h"

#include <algorithm>
#include <cstring>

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

// An integer tag as the packet writer writes it ("%d"); out has room for 17 bytes.
char* PutIntTag(char* out, int tag, int n) {
  char text[12];
  char* end = text + sizeof text;
  char* p = end;
  unsigned int u = n < 0 ? 0u - static_cast<unsigned int>(n) : static_cast<unsigned int>(n);
  do {
    *--p = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (n < 0) *--p = '-';
  const std::size_t len = static_cast<std::size_t>(end - p);
  PutDigits(out, static_cast<std::size_t>(tag), 3);
  PutDigits(out + 3, len, 3);
  std::memcpy(out + kTagHeadLen, p, len);
  return out + kTagHeadLen + len;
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
bool CutPrefix(const std::string& packet, std::string_view recipientTags, std::string& prefix) {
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
      if (std::string_view(packet).substr(rest) != recipientTags) return false;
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
  const std::string_view tags = batch.recipients.Wire().substr(item.offset, item.bytes);
  if (c.text != item.text || c.positionCode != ctx.positionCode || c.sessionId != ctx.sessionId) {
    c.text = UINT32_MAX;
    const std::vector<std::string> to = batch.Recipients(item);
    if (const int err = CRequestSender::BuildSmsBulkSend(ctx, BulkBatch(batch, item), to, c.packet))
      return {err, 0, 0, 0};
    if (CutPrefix(c.packet, tags, c.prefix)) {
      c.text = item.text;
      c.sessionId = ctx.sessionId;
      c.positionCode = ctx.positionCode;
    }
    return sender.SendBuilt(BulkSendBody(), args, c.packet);
  }
  // The request engine refuses an item list without items, and a body that
  // does not fit; so does the assembly.
  constexpr std::size_t kIntTagMax = kTagHeadLen + 11;
  const std::size_t most = c.prefix.size() + 2 * kIntTagMax + tags.size();
  if (item.count == 0) return {kErrRequestArgs, 0, 0, 0};
  c.packet.resize(kHeaderLen + most);
  char* const start = c.packet.data();
  char* p = start + kHeaderLen;
  std::memcpy(p, c.prefix.data(), c.prefix.size());
  p = PutIntTag(p + c.prefix.size(), TAG_REQ_ID, item.id);
  p = PutIntTag(p, TAG_DATA_NUM, static_cast<int>(item.count));
  std::memcpy(p, tags.data(), tags.size());
  const std::size_t bodyLen = static_cast<std::size_t>(p - start) - kHeaderLen + tags.size();
  if (bodyLen > static_cast<std::size_t>(kMaxSendBody)) return {kErrPacketFull, 0, 0, 0};
  c.packet.resize(kHeaderLen + bodyLen);
  PutDigits(start, OP_CLICKTOSMS_BULK_SEND, 3);
  std::memcpy(start + 3, "000", 3);
  PutDigits(start + 6, bodyLen, 4);
  return sender.SendBuilt(BulkSendBody(), args, c.packet);
}

}  // namespace

bool RecipientList::Add(std::string_view number) {
  if (number.size() > kMaxNumberLen) return false;
  if (count_ % kSmsRecipientsPerItem == 0)
    groups_.push_back(static_cast<std::uint32_t>(bytes_.size()));
  const std::size_t at = bytes_.size();
  bytes_.resize(at + kTagHeadLen + number.size());
  char* p = bytes_.data() + at;
  PutDigits(p, TAG_RECV_PHONE, 3);
  PutDigits(p + 3, number.size(), 3);
  std::memcpy(p + kTagHeadLen, number.data(), number.size());
  ++count_;
  return true;
}

void RecipientList::Clear() {
  bytes_.clear();
  bytes_.shrink_to_fit();
  groups_.clear();
  groups_.shrink_to_fit();
  count_ = 0;
}

std::string_view RecipientList::Next(std::uint32_t& at) const {
  if (static_cast<std::size_t>(at) + kTagHeadLen > bytes_.size()) {
    at = static_cast<std::uint32_t>(bytes_.size());
    return {};
  }
  const char* p = bytes_.data() + at;
  const std::size_t len =
      std::min(GetDigits(p + 3, 3), bytes_.size() - static_cast<std::size_t>(at) - kTagHeadLen);
  at += static_cast<std::uint32_t>(kTagHeadLen + len);
  return {p + kTagHeadLen, len};
}

std::size_t RecipientList::MemoryBytes() const {
  return bytes_.capacity() + groups_.capacity() * sizeof(std::uint32_t);
}

void RecipientList::Reserve(std::size_t numbers, std::size_t bytes) {
  groups_.reserve((numbers + kSmsRecipientsPerItem - 1) / kSmsRecipientsPerItem);
  bytes_.reserve(bytes + numbers * kTagHeadLen);
}

bool RecipientDigits::Parse(std::string_view text) {
  if (text.size() < kMinLen || text.size() > kMaxLen) return false;
  len_ = 0;
  for (char c : text)
    if (c >= '0' && c <= '9') digits_[len_++] = c;
  return len_ >= kMinLen;
}

int SmsBatch::MessageCount() const {
  long long n = 0;
  for (const SmsItem& it : items) n += it.count;
  return static_cast<int>(std::min<long long>(n, 0x7fffffff));
}

std::vector<std::string> SmsBatch::Recipients(const SmsItem& item) const {
  std::vector<std::string> out;
  out.reserve(item.count);
  std::uint32_t at = item.offset;
  for (std::uint32_t i = 0; i < item.count; ++i) out.emplace_back(recipients.Next(at));
  return out;
}

std::string_view SmsBatch::FirstRecipient(const SmsItem& item) const {
  std::uint32_t at = item.offset;
  return item.count > 0 ? recipients.Next(at) : std::string_view();
}

void SmsBatch::StoreIds(SmsItem& item, std::span<const std::pair<int, std::string_view>> ids) {
  if (item.smsIds.empty()) item.smsIds.assign(item.count, 0);
  for (const auto& [id, number] : ids) {
    if (id == 0) continue;
    std::uint32_t at = item.offset;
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
  const std::size_t end = recipients.Wire().size();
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
      it.offset = recipients.GroupStart(g);
      it.bytes = static_cast<std::uint32_t>((g + 1 < groups ? recipients.GroupStart(g + 1) : end) -
                                            it.offset);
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
