#include "features/sms_batch.h"

#include <algorithm>

namespace vonaril {

void RecipientList::Add(std::string_view number) {
  bytes_.append(number);
  ends_.push_back(static_cast<std::uint32_t>(bytes_.size()));
}

void RecipientList::Clear() {
  bytes_.clear();
  bytes_.shrink_to_fit();
  ends_.clear();
  ends_.shrink_to_fit();
}

std::string_view RecipientList::operator[](std::size_t i) const {
  const std::uint32_t begin = i == 0 ? 0 : ends_[i - 1];
  return std::string_view(bytes_).substr(begin, ends_[i] - begin);
}

std::size_t RecipientList::MemoryBytes() const {
  return bytes_.capacity() + ends_.capacity() * sizeof(std::uint32_t);
}

void RecipientList::Reserve(std::size_t numbers, std::size_t bytes) {
  ends_.reserve(numbers);
  bytes_.reserve(bytes);
}

int SmsBatch::MessageCount() const {
  long long n = 0;
  for (const SmsItem& it : items) n += it.count;
  return static_cast<int>(std::min<long long>(n, 0x7fffffff));
}

std::vector<std::string> SmsBatch::Recipients(const SmsItem& item) const {
  std::vector<std::string> out;
  out.reserve(item.count);
  for (std::uint32_t i = 0; i < item.count; ++i) out.emplace_back(recipients[item.first + i]);
  return out;
}

void SmsBatch::StoreIds(SmsItem& item, std::span<const std::pair<int, std::string_view>> ids) {
  if (item.smsIds.empty()) item.smsIds.assign(item.count, 0);
  for (const auto& [id, number] : ids) {
    if (id == 0) continue;
    for (std::uint32_t i = 0; i < item.count; ++i) {
      if (item.smsIds[i] != 0 || recipients[item.first + i] != number) continue;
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
  const std::size_t groups = (n + kSmsRecipientsPerItem - 1) / kSmsRecipientsPerItem;
  b->items.reserve(groups * b->texts.size());
  int id = 0;
  for (std::size_t s = 0; s < b->texts.size(); ++s) {
    for (std::size_t first = 0; first < n; first += kSmsRecipientsPerItem) {
      SmsItem it;
      it.id = ++id;
      it.text = static_cast<std::uint32_t>(s);
      it.first = static_cast<std::uint32_t>(first);
      it.count =
          static_cast<std::uint32_t>(std::min<std::size_t>(kSmsRecipientsPerItem, n - first));
      b->items.push_back(std::move(it));
    }
  }
  return b;
}

RequestResult SendSmsItem(CRequestSender& sender, const RequestContext& ctx, int requestId,
                          const SmsBatch& batch, const SmsItem& item, bool reservation) {
  const SmsHeader& h = batch.header;
  const std::vector<std::string> to = batch.Recipients(item);
  if (reservation) {
    SmsReservation r{h.replyPhone, batch.Text(item), h.reserveTime, h.save,
                     h.smsType,    h.publicIp,       h.localIp,     h.identities};
    return sender.SendSmsReserve(ctx, requestId, r, to);
  }
  SmsBulkBatch b{h.sendPhone,  h.replyPhone, batch.Text(item), h.publicIp, h.localIp,
                 h.identities, h.save,       h.smsType,        item.id};
  return sender.SendSmsBulkSend(ctx, requestId, b, to);
}

}  // namespace vonaril
