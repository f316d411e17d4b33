// SmsBatch: everything one SMS send or reservation delivers, owned by the
// chain that delivers it.
//
// A batch is made on the host's thread from a snapshot of the staged
// recipients or messages and is then handed to its chain; the host's later
// calls (another send, a clear, a mode change) make new batches and never
// touch one that a chain holds. The chain reads and updates its batch under
// the SMS feature's lock, on whichever thread continues it.
//
// Recipients are kept back to back in one buffer (RecipientList) and items
// refer to ranges of it, so that the segments of a broadcast text share one
// copy of the recipient numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/request_sender.h"

namespace vonaril {

inline constexpr int kSmsRecipientsPerItem = 50;

// Numbers in one buffer, in the order added. Not locked.
class RecipientList {
 public:
  void Add(std::string_view number);
  void Clear();
  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::string_view operator[](std::size_t i) const;
  // Bytes held by the list (buffer and index), for the benchmark.
  std::size_t MemoryBytes() const;
  void Reserve(std::size_t numbers, std::size_t bytes);

 private:
  std::string bytes_;
  std::vector<std::uint32_t> ends_;
};

struct SmsHeader {
  int position = 0;
  std::string sendPhone;   // the using phone with the "H" rule
  std::string replyPhone;  // the using phone
  std::string publicIp, localIp, identities;
  bool save = true;         // TAG_SMS_SAVE, always "Y"
  std::string smsType;      // "RSV" for reservations; else the check answer's type
  std::string reserveTime;  // 20 characters for reservations, else empty
};

struct SmsItem {
  int id = 0;  // TAG_REQ_ID of the delivery (broadcast 1, 2, ...; individual: staged id)
  std::uint32_t text = 0;              // index into SmsBatch::texts
  std::uint32_t first = 0, count = 0;  // recipients [first, first + count)
  bool sent = false;
  int delivered = 0;        // recipients that have an SMS id
  std::vector<int> smsIds;  // one per recipient once the answer came (empty before)
};

struct SmsBatch {
  bool broadcast = true;
  SmsHeader header;
  RecipientList recipients;
  std::vector<std::string> texts;
  std::vector<SmsItem> items;
  int sentCount = 0;  // recipients that have an SMS id, over all items

  // The sum of the items' recipient counts.
  int MessageCount() const;
  std::string_view Text(const SmsItem& item) const { return texts[item.text]; }
  std::vector<std::string> Recipients(const SmsItem& item) const;
  // Stores the ids of a delivery answer on the item's recipients, matching by
  // number (the first recipient without an id of that number takes it).
  void StoreIds(SmsItem& item, std::span<const std::pair<int, std::string_view>> ids);
  // Every recipient of the item gets id (a reservation's done mark).
  void MarkDelivered(SmsItem& item, int id);
  std::size_t MemoryBytes() const;
};

// A broadcast batch: for each segment in order, the recipients cut into
// groups of 50 in list order, one item per group, ids 1, 2, ...
std::unique_ptr<SmsBatch> MakeBroadcastBatch(SmsHeader header, std::vector<std::string> segments,
                                             const RecipientList& recipients);

// Sends one item: OP_CLICKTOSMS_BULK_SEND for an immediate send,
// OP_CLICKTOSMS_RESERVE for a reservation, under requestId.
RequestResult SendSmsItem(CRequestSender& sender, const RequestContext& ctx, int requestId,
                          const SmsBatch& batch, const SmsItem& item, bool reservation);

}  // namespace vonaril
