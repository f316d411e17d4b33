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

RecipientList::RecipientList(const RecipientList& other) { *this = other; }

RecipientList& RecipientList::operator=(const RecipientList& other) {
  if (this == &other) return *this;
  // A copy holds exactly the bytes, with no room to grow.
  data_ = other.size_ ? std::make_unique_for_overwrite<char[]>(other.size_) : nullptr;
  if (other.size_) std::memcpy(data_.get(), other.data_.get(), other.size_);
  size_ = capacity_ = other.size_;
  groups_ = other.groups_;
  count_ = other.count_;
  return *this;
}

RecipientList::RecipientList(RecipientList&& other) noexcept { *this = std::move(other); }

RecipientList& RecipientList::operator=(RecipientList&& other) noexcept {
  data_ = std::move(other.data_);
  size_ = std::exchange(other.size_, 0);
  capacity_ = std::exchange(other.capacity_, 0);
  groups_ = std::move(other.groups_);
  other.groups_.clear();
  count_ = std::exchange(other.count_, 0);
  return *this;
}

bool RecipientList::Add(std::string_view number) {
  const std::size_t n = number.size();
  if (n > kMaxNumberLen) return false;
  if (capacity_ - size_ < kTagHeadLen + n) Grow(kTagHeadLen + n);
  if (count_ % kSmsRecipientsPerItem == 0) groups_.push_back(static_cast<std::uint32_t>(size_));
  char* p = data_.get() + size_;
  p[0] = '0' + TAG_RECV_PHONE / 100;
  p[1] = '0' + TAG_RECV_PHONE / 10 % 10;
  p[2] = '0' + TAG_RECV_PHONE % 10;
  PutDigits(p + 3, n, 3);
  CopyShort(p + kTagHeadLen, number.data(), n);
  size_ += kTagHeadLen + n;
  ++count_;
  return true;
}

void RecipientList::Grow(std::size_t more) {
  const std::size_t capacity = std::max({capacity_ * 2, size_ + more, std::size_t{4096}});
  auto data = std::make_unique_for_overwrite<char[]>(capacity);
  if (size_) std::memcpy(data.get(), data_.get(), size_);
  data_ = std::move(data);
  capacity_ = capacity;
}

void RecipientList::Clear() { *this = RecipientList(); }

std::string_view RecipientList::Next(std::uint32_t& at) const {
  if (static_cast<std::size_t>(at) + kTagHeadLen > size_) {
    at = static_cast<std::uint32_t>(size_);
    return {};
  }
  const char* p = data_.get() + at;
  const std::size_t len =
      std::min(GetDigits(p + 3, 3), size_ - static_cast<std::size_t>(at) - kTagHeadLen);
  at += static_cast<std::uint32_t>(kTagHeadLen + len);
  return {p + kTagHeadLen, len};
}

std::size_t RecipientList::MemoryBytes() const {
  return capacity_ + groups_.capacity() * sizeof(std::uint32_t);
}

void RecipientList::Reserve(std::size_t numbers, std::size_t bytes) {
  groups_.reserve((numbers + kSmsRecipientsPerItem - 1) / kSmsRecipientsPerItem);
  const std::size_t want = bytes + numbers * kTagHeadLen;
  if (want > capacity_) Grow(want - size_);
}

bool RecipientDigits::Parse(std::string_view text) {
  if (text.size() < kMinLen || text.size() > kMaxLen) return false;
  // Numbers are mostly digits only: then they are taken as they are.
  bool digitsOnly = true;
  for (char c : text) digitsOnly &= static_cast<unsigned char>(c - '0') < 10;
  if (digitsOnly) {
    CopyShort(digits_.data(), text.data(), text.size());
    len_ = text.size();
    return true;
  }
  // Every byte is stored; only a digit moves the end on (no branch per byte).
  std::size_t n = 0;
  for (char c : text) {
    digits_[n] = c;
    n += static_cast<unsigned char>(c - '0') < 10;
  }
  len_ = n;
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
