// SmsBatch: everything one SMS send or reservation delivers, owned by the
// chain that delivers it.
//
// A batch is made on the host's thread from a snapshot of the staged
// recipients or messages and is then handed to its chain; the host's later
// calls (another send, a clear, a mode change) make new batches and never
// touch one that a chain holds. The chain reads and updates its batch under
// the SMS feature's lock, on whichever thread continues it.
//
// Recipients are kept back to back in one buffer (RecipientList), already in
// the form they travel in: each one a TAG_RECV_PHONE tag. Items refer to byte
// ranges of it, so that the segments of a broadcast text share one copy of
// the numbers and a delivery packet takes its recipients with one copy.
#pragma once

#include <array>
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

// Numbers in one buffer, in the order added, each as a TAG_RECV_PHONE tag
// (3-digit code, 3-digit length, the number). The byte offset of every 50th
// number is kept, so that a batch cuts the list into items without a walk.
// Not locked.
class RecipientList {
 public:
  // Longest number the list takes (what the tag's length field can carry).
  static constexpr std::size_t kMaxNumberLen = 999;

  RecipientList() = default;
  RecipientList(const RecipientList& other);
  RecipientList& operator=(const RecipientList& other);
  RecipientList(RecipientList&& other) noexcept;
  RecipientList& operator=(RecipientList&& other) noexcept;

  // Appends the number; false (nothing added) when it is longer than kMaxNumberLen.
  bool Add(std::string_view number);
  // Empties the list and frees its memory.
  void Clear();
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // The tags of every number back to back.
  std::string_view Wire() const { return {data_.get(), size_}; }
  // Byte offset of number g * kSmsRecipientsPerItem (g < GroupCount()).
  std::uint32_t GroupStart(std::size_t g) const { return groups_[g]; }
  std::size_t GroupCount() const { return groups_.size(); }
  // The number whose tag starts at byte offset `at`; at moves past the tag.
  std::string_view Next(std::uint32_t& at) const;
  // Bytes held by the list (buffer and group offsets), for the benchmark.
  std::size_t MemoryBytes() const;
  void Reserve(std::size_t numbers, std::size_t bytes);

 private:
  void Grow(std::size_t more);

  // The buffer grows by doubling; a copy holds exactly its bytes.
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0, capacity_ = 0;
  std::vector<std::uint32_t> groups_;
  std::size_t count_ = 0;
};

// A recipient number as SMS_Send_CalleePhone_Add takes it: the text must be
// 8 to 30 bytes long, and so must what remains when every byte that is not a
// digit is removed. Digits() is that rest. Any thread.
class RecipientDigits {
 public:
  static constexpr std::size_t kMinLen = 8, kMaxLen = 30;
  // False when the text is refused (Digits() is then unspecified).
  bool Parse(std::string_view text);
  std::string_view Digits() const { return {digits_.data(), len_}; }

 private:
  std::array<char, kMaxLen> digits_{};
  std::size_t len_ = 0;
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
  std::uint32_t text = 0;               // index into SmsBatch::texts
  std::uint32_t first = 0, count = 0;   // recipients [first, first + count)
  std::uint32_t offset = 0, bytes = 0;  // their tags in SmsBatch::recipients
  bool sent = false;
  int delivered = 0;        // recipients that have an SMS id
  std::vector<int> smsIds;  // one per recipient once the answer came (empty before)
};

// The delivery packet of the last item built, and the tags in front of its
// TAG_REQ_ID (the same for every item of one text under one session),
// kept so that the next item of that text only adds its own tags.
struct SmsPacketCache {
  std::string sessionId;
  int positionCode = 0;
  std::uint32_t text = UINT32_MAX;
  std::string prefix;  // the tags from TAG_SESSION_ID to TAG_SMS_TYPE
  std::string packet;  // header and body of the last packet built
};

struct SmsBatch {
  bool broadcast = true;
  SmsHeader header;
  RecipientList recipients;
  std::vector<std::string> texts;
  std::vector<SmsItem> items;
  int sentCount = 0;  // recipients that have an SMS id, over all items
  SmsPacketCache packets;

  // The sum of the items' recipient counts.
  int MessageCount() const;
  std::string_view Text(const SmsItem& item) const { return texts[item.text]; }
  std::vector<std::string> Recipients(const SmsItem& item) const;
  std::string_view FirstRecipient(const SmsItem& item) const;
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
// OP_CLICKTOSMS_RESERVE for a reservation, under requestId. A delivery is
// assembled from the batch's packet cache and the item's recipient tags; its
// bytes are those that CRequestSender::SendSmsBulkSend builds.
RequestResult SendSmsItem(CRequestSender& sender, const RequestContext& ctx, int requestId,
                          SmsBatch& batch, const SmsItem& item, bool reservation);

}  // namespace vonaril
