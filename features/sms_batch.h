// SmsBatch: everything one SMS send or reservation delivers, owned by the
// chain that delivers it.
//
// A batch is made on the host's thread from a snapshot of the staged
// recipients or messages and is then handed to its chain; the host's later
// calls (another send, a clear, a mode change) make new batches and never
// touch one that a chain holds. The chain reads and updates its batch under
// the SMS feature's lock, on whichever thread continues it.
//
// Recipients are kept in the form they travel in, each one a TAG_RECV_PHONE
// tag, back to back in a few large chunks (RecipientList) that a batch shares
// with the staging list it was made from. Items refer to ranges of them, so
// that the segments of a broadcast text share one copy of the numbers and a
// delivery packet takes its recipients with one or two copies.
#pragma once

#include <algorithm>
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

// A place in a RecipientList: chunk index << 16 | byte offset in the chunk.
using RecipientPos = std::uint32_t;

// Numbers in the order added, each as a TAG_RECV_PHONE tag (3-digit code,
// 3-digit length, the number), in chunks of 64 KiB; a tag never spans two
// chunks. The place of every 50th number is kept, so that a batch cuts the
// list into items without a walk.
//
// A copy shares the chunks but not their ends (it costs a pointer per 64 KiB):
// a list only ever writes past the end of its last chunk that any copy knows,
// so a copy never changes, and a list and its copies may be read and
// appended to on different threads. One list is not locked.
class RecipientList {
 public:
  // Longest number the list takes (what the tag's length field can carry).
  static constexpr std::size_t kMaxNumberLen = 999;
  static constexpr std::size_t kChunkBytes = std::size_t{1} << 16;

  // Appends the number; false (nothing added) when it is longer than
  // kMaxNumberLen or the list holds 65536 chunks.
  bool Add(std::string_view number);
  // Empties the list and lets go of its chunks.
  void Clear();
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // The place of number g * kSmsRecipientsPerItem (g < GroupCount()).
  RecipientPos GroupStart(std::size_t g) const { return groups_[g]; }
  std::size_t GroupCount() const { return groups_.size(); }
  // The place after the last tag (0 when empty).
  RecipientPos End() const;
  // The number whose tag starts at or after `at` (an empty one at the end);
  // at moves past the tag.
  std::string_view Next(RecipientPos& at) const;
  // Calls f(std::string_view) for each run of tag bytes in [from, to), in order.
  template <class F>
  void ForEachRun(RecipientPos from, RecipientPos to, F&& f) const;
  // Bytes held by the list (its chunks, shared or not, and the group places),
  // for the benchmark.
  std::size_t MemoryBytes() const;

 private:
  struct Chunk {
    std::shared_ptr<char[]> bytes;  // kChunkBytes
    std::size_t size = 0;           // bytes used, as this list knows them
  };

  std::vector<Chunk> chunks_;
  std::vector<RecipientPos> groups_;
  std::size_t count_ = 0;
};

template <class F>
void RecipientList::ForEachRun(RecipientPos from, RecipientPos to, F&& f) const {
  std::size_t c = from >> 16, off = from & 0xffff;
  const std::size_t lastChunk = to >> 16, lastOff = to & 0xffff;
  for (; c <= lastChunk && c < chunks_.size(); ++c, off = 0) {
    const Chunk& k = chunks_[c];
    const std::size_t end = c == lastChunk ? std::min(lastOff, k.size) : k.size;
    if (end > off) f(std::string_view(k.bytes.get() + off, end - off));
  }
}

// A recipient number as SMS_Send_CalleePhone_Add takes it: the text must be
// 8 to 30 bytes long, and so must what remains when every byte that is not a
// digit is removed. Digits() is that rest. Any thread.
class RecipientDigits {
 public:
  static constexpr std::size_t kMinLen = 8, kMaxLen = 30;
  // False when the text is refused (Digits() is then unspecified).
  bool Parse(std::string_view text);
  // Until the next Parse. A text of digits only is not copied: Digits() is
  // then the text itself, which must still live.
  std::string_view Digits() const { return digits_; }

 private:
  std::array<char, kMaxLen> kept_{};
  std::string_view digits_;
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
  RecipientPos from = 0, to = 0;       // their tags in SmsBatch::recipients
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
  std::string packet;  // the last packet built, at its start (the buffer may be longer)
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
