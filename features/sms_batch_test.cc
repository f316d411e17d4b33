/*
 * Checks how a broadcast batch is cut, shared, answered and sent, and which phone texts are
 * accepted. Numbers staged in a RecipientList go through MakeBroadcastBatch into items, and
 * SendSmsItem turns each item into a packet that Capture records instead of putting it on a
 * network. The delivery tests run the same items through CRequestSender::SendSmsBulkSend as the
 * reference and compare results, packets and request tables. The batch's packet cache lives on
 * from one SendSmsItem call to the next, so the order of the sends decides which ones are
 * assembled and which the engine builds.
 */
#include "features/sms_batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "features/sms_text.h"
#include "features/validation.h"
#include "platform/base/codepage.h"

namespace vonaril {
namespace {

// Distinct 11-digit numbers for n up to 9000, so a wrong order or a lost entry shows up in a
// comparison. Each takes a 17-byte tag: 3 for the code, 3 for the length, 11 digits.
RecipientList Numbers(int n) {
  RecipientList l;
  for (int i = 0; i < n; ++i) l.Add("0100000" + std::to_string(1000 + i));
  return l;
}

TEST(SmsBatch, EachSegmentGoesToTheRecipientsInGroupsOfFifty) {
  struct Case {
    int recipients, segments;
    std::vector<std::uint32_t> counts;  // per item, in order
  } cases[] = {
      {1, 1, {1}},
      {50, 1, {50}},
      {51, 2, {50, 1, 50, 1}},
      {120, 2, {50, 50, 20, 50, 50, 20}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> segments;
    for (int s = 0; s < c.segments; ++s) segments.push_back("segment " + std::to_string(s));
    const auto b = MakeBroadcastBatch({}, segments, Numbers(c.recipients));
    ASSERT_EQ(c.counts.size(), b->items.size()) << c.recipients;
    std::uint32_t first = 0;
    for (std::size_t i = 0; i < b->items.size(); ++i) {
      const SmsItem& it = b->items[i];
      EXPECT_EQ(static_cast<int>(i) + 1, it.id);
      EXPECT_EQ(c.counts[i], it.count);
      EXPECT_EQ(first, it.first) << i;
      // Every segment has the same number of items, so the item index scales to the segment index:
      // with 4 items and 2 segments, items 0 and 1 give 0, items 2 and 3 give 1.
      EXPECT_EQ(i * c.segments / b->items.size(), it.text);
      // Wraps to 0 when a segment has covered the whole list: with 51 recipients, 0 + 50 = 50,
      // then (50 + 1) % 51 = 0.
      first = (first + it.count) % static_cast<std::uint32_t>(c.recipients);
    }
    EXPECT_EQ(c.recipients * c.segments, b->MessageCount());
  }
}

// A batch shares the staged list's chunks: what the host stages or clears
// afterwards never reaches it.
TEST(SmsBatch, ABatchKeepsTheRecipientsStagedWhenItWasMade) {
  RecipientList staged = Numbers(60);
  auto batch = MakeBroadcastBatch({}, {"hi"}, staged);
  // The first of these tags land in the chunk the batch shares, right behind its own 1020 bytes;
  // 5060 tags of 17 bytes are 86020, so the rest open a second chunk.
  for (int i = 0; i < 5000; ++i) staged.Add("0109999" + std::to_string(1000 + i));
  EXPECT_EQ(5060u, staged.size());
  staged.Clear();
  staged.Add("01088887777");
  ASSERT_EQ(2u, batch->items.size());
  EXPECT_EQ(60u, batch->recipients.size());
  std::vector<std::string> all;
  for (const SmsItem& it : batch->items)
    for (const std::string& n : batch->Recipients(it)) all.push_back(n);
  ASSERT_EQ(60u, all.size());
  for (int i = 0; i < 60; ++i) EXPECT_EQ("0100000" + std::to_string(1000 + i), all[i]);
  // The shared chunk holds later tags past this place, but the batch's copy keeps its own end, so
  // Next must stop here.
  RecipientPos at = batch->recipients.End();
  EXPECT_EQ("", batch->recipients.Next(at));
}

TEST(SmsBatch, IdsGoToTheRecipientOfTheirNumberOnce) {
  RecipientList l;
  for (const char* n : {"01011110000", "01022220000", "01011110000"}) l.Add(n);
  auto b = MakeBroadcastBatch({}, {"hi"}, l);
  SmsItem& it = b->items[0];
  const std::pair<int, std::string_view> answer[] = {
      {7, "01011110000"}, {8, "01011110000"}, {9, "01099990000"}, {0, "01022220000"}};
  // Id 7 takes entry 0; id 8 has the same number, finds entry 0 taken and goes to entry 2.
  b->StoreIds(it, answer);
  EXPECT_EQ((std::vector<int>{7, 0, 8}), it.smsIds);  // unknown numbers and id 0 change nothing
  EXPECT_EQ(2, it.delivered);
  EXPECT_EQ(2, b->sentCount);
  // Only the entry still at 0 is filled; ids from the answer stay, and sentCount rises by one, not
  // by three.
  b->MarkDelivered(it, 1);
  EXPECT_EQ((std::vector<int>{7, 1, 8}), it.smsIds);
  EXPECT_EQ(3, b->sentCount);
}

// Every packet that a sender hands over, in order.
struct Capture {
  // Declared before sender, which is constructed with it. The callback holds this, so a Capture
  // must stay where it was made: a copy's sender would still record into the original.
  CRequestTable table;
  std::vector<std::string> packets;
  CRequestSender sender{table, [this](const char* data, int len) {
                          packets.emplace_back(data, static_cast<std::size_t>(len));
                          return 0;
                        }};
};

SmsHeader Header() {
  SmsHeader h;
  h.sendPhone = h.replyPhone = "07011110001";
  h.publicIp = "203.0.113.7";
  h.localIp = "10.0.0.5";
  h.identities = "02-00-00-00-00-01;HDS_    1234;";
  h.smsType = "GNR";
  return h;
}

// The assembled deliveries of a batch against the request engine's packets
// for the same items, byte for byte, and the request table left alike.
TEST(SmsBatch, AssembledDeliveriesEqualTheRequestEnginesPackets) {
  const std::string hangul = plat::Utf8ToAnsi(
      "안녕하세요 가나다라마바사 아자차카타파하 안녕하세요 가나다라마바사 아자차카타파하 끝");
  ASSERT_GT(hangul.size(), 80u);
  const std::string oneSegment = plat::Utf8ToAnsi("안녕하세요, 문자 한 통입니다");
  struct Case {
    int recipients;
    std::string text;
    std::size_t segments;
  } cases[] = {
      {1, oneSegment, 1},
      {49, oneSegment, 1},
      {50, hangul, 2},
      {51, oneSegment, 1},
      {51, hangul, 2},
      {120, hangul, 2},
      // Items that span two of the list's chunks.
      {3000, oneSegment, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recipients);
    RecipientList list;
    for (int i = 0; i < c.recipients; ++i) {
      // Numbers of 8 to 30 digits, so that the length fields differ.
      std::string n = "010" + std::to_string(10000 + i);
      // Adds 0 to 23 digits to the first 8: i = 0 stays at 8, i = 23 reaches 31. That takes Add
      // through both overlapping copies of CopyShort, up to 16 bytes and above.
      n.append(static_cast<std::size_t>(i % 24), static_cast<char>('0' + i % 10));
      ASSERT_TRUE(list.Add(n));
    }
    auto batch = MakeBroadcastBatch(Header(), SplitShortMessages(c.text), list);
    ASSERT_EQ(c.segments, batch->texts.size());
    Capture fast, engine;
    RequestContext ctx{"GW000001ABCDEF0123456789ABCDEF01", 11};
    const std::string otherSession = "GW000002ABCDEF0123456789ABCDEF02";
    for (std::size_t k = 0; k < batch->items.size(); ++k) {
      const SmsItem& item = batch->items[k];
      // With 51 recipients in two segments, and with 3000, items 2 and 3 have the same text, so
      // only the changed session and position code can make the cached prefix stale.
      if (k == 3) ctx = {otherSession, 12};  // a new login mid-batch
      const RequestResult a = SendSmsItem(fast.sender, ctx, 103000103, *batch, item, false);
      const SmsHeader& h = batch->header;
      const SmsBulkBatch b{h.sendPhone,  h.replyPhone, batch->Text(item), h.publicIp, h.localIp,
                           h.identities, h.save,       h.smsType,         item.id};
      const RequestResult e =
          engine.sender.SendSmsBulkSend(ctx, 103000103, b, batch->Recipients(item));
      EXPECT_EQ(e.nErr, a.nErr);
      // Both tables start empty and take one request per item in step, so the numbers must agree.
      EXPECT_EQ(e.nSeqNo, a.nSeqNo);
      EXPECT_EQ(1, a.nPackets);
      const auto info = fast.table.Find(a.nSeqNo);
      ASSERT_TRUE(info);
      EXPECT_EQ(1, info->nPending);
      EXPECT_EQ(103000103, info->nRequestId);
      EXPECT_EQ(0, info->bNotify);
    }
    if (c.recipients == 3000) {
      // Proves that the 3000 case does cross a chunk: its tags total 76500 bytes against 65536.
      // The offset test leaves out an item that merely ends where the next chunk begins.
      EXPECT_TRUE(std::any_of(batch->items.begin(), batch->items.end(), [](const SmsItem& it) {
        return it.from >> 16 != it.to >> 16 && (it.to & 0xffff) != 0;
      }));
    }
    ASSERT_EQ(batch->items.size(), engine.packets.size());
    EXPECT_EQ(engine.packets, fast.packets);
  }
}

TEST(SmsBatch, ADeliveryThatDoesNotFitIsRefusedUnsent) {
  // Fifty short numbers, then fifty of 300 digits: the second item's packet
  // is assembled from the first one's prefix and would pass 9989 bytes.
  RecipientList list;
  for (int i = 0; i < 50; ++i) list.Add("0101234" + std::to_string(1000 + i));
  // Fifty tags of 306 bytes are 15300 bytes, well past the limit, though each number alone is
  // within the list's 999.
  for (int i = 0; i < 50; ++i) list.Add(std::string(300, static_cast<char>('0' + i % 10)));
  auto batch = MakeBroadcastBatch(Header(), {"a"}, list);
  ASSERT_EQ(2u, batch->items.size());
  Capture fast, engine;
  const RequestContext ctx{"S", 1};
  for (const SmsItem& item : batch->items) {
    const RequestResult e =
        engine.sender.SendSmsBulkSend(ctx, 1,
                                      {"07011110001", "07011110001", "a", "203.0.113.7", "10.0.0.5",
                                       "02-00-00-00-00-01;HDS_    1234;", true, "GNR", item.id},
                                      batch->Recipients(item));
    EXPECT_EQ(e.nErr, SendSmsItem(fast.sender, ctx, 1, *batch, item, false).nErr);
  }
  // The refusal comes before SendBuilt, so trying again leaves neither a packet nor a table entry;
  // the single one of each belongs to the first item.
  EXPECT_EQ(kErrPacketFull, SendSmsItem(fast.sender, ctx, 1, *batch, batch->items[1], false).nErr);
  EXPECT_EQ(1u, fast.packets.size());
  EXPECT_EQ(1u, fast.table.Size());
  // A text the engine refuses is refused alike.
  batch->texts[0] = std::string(1000, 'x');
  // The cache knows a text by its index, not its content, so after replacing texts[0] in place it
  // must be reset or the old prefix would be sent.
  batch->packets = {};
  EXPECT_EQ(kErrPacketFull, SendSmsItem(fast.sender, ctx, 1, *batch, batch->items[0], false).nErr);
  EXPECT_EQ(1u, fast.table.Size());
}

TEST(SmsBatch, RecipientDigitsAreThoseOfTheSharedPhoneCheck) {
  // The inputs sit on both limits: 7 and 8 bytes, 30 and 31, and a 30-byte text that keeps only 7
  // digits. The "\x80" literal is split because a hex escape would otherwise swallow the digits
  // after it.
  const std::optional<std::string> inputs[] = {
      std::nullopt,
      "",
      "0101234",
      "01012345",
      "010-1234-5678",
      "010-12",
      "(02) 123-4567 ext",
      std::string(30, '1'),
      std::string(31, '1'),
      "1234567-" + std::string(22, '-'),
      "+82 10 9999 0000",
      // The bytes next to '0' and '9', at the start, the middle and the end.
      "/1234567890",
      "1234567890:",
      "12345:67890123456789",
      "0000000000000000000000000000/0",
      "\x80"
      "1234567890",
      "123456789\xff",
  };
  for (const auto& in : inputs) {
    std::string expected;
    const bool ok = ValidatePhone(in, 8, 30, true, expected);
    // Kept in a named string because Digits() of an all-digit text points into it and is read
    // below. A null input becomes an empty text, which is too short for Parse.
    const std::string text = in.value_or("");
    RecipientDigits d;
    EXPECT_EQ(ok, d.Parse(text)) << text;
    // After a refusal Digits() is unspecified, so only accepted texts are compared.
    if (ok) {
      EXPECT_EQ(expected, d.Digits());
    }
  }
}

}  // namespace
}  // namespace vonaril
