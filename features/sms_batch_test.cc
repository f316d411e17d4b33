#include "features/sms_batch.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace vonaril {
namespace {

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
      EXPECT_EQ(i * c.segments / b->items.size(), it.text);
      first = (first + it.count) % static_cast<std::uint32_t>(c.recipients);
    }
    EXPECT_EQ(c.recipients * c.segments, b->MessageCount());
  }
}

TEST(SmsBatch, IdsGoToTheRecipientOfTheirNumberOnce) {
  RecipientList l;
  for (const char* n : {"01011110000", "01022220000", "01011110000"}) l.Add(n);
  auto b = MakeBroadcastBatch({}, {"hi"}, l);
  SmsItem& it = b->items[0];
  const std::pair<int, std::string_view> answer[] = {
      {7, "01011110000"}, {8, "01011110000"}, {9, "01099990000"}, {0, "01022220000"}};
  b->StoreIds(it, answer);
  EXPECT_EQ((std::vector<int>{7, 0, 8}), it.smsIds);  // unknown numbers and id 0 change nothing
  EXPECT_EQ(2, it.delivered);
  EXPECT_EQ(2, b->sentCount);
  b->MarkDelivered(it, 1);
  EXPECT_EQ((std::vector<int>{7, 1, 8}), it.smsIds);
  EXPECT_EQ(3, b->sentCount);
}

}  // namespace
}  // namespace vonaril
