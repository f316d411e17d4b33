#include "capclient/document_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace drovel {
namespace {

const std::string kDoc1 = "<?xml?>\r\n<CapDocument>\r\n<a>\xB0\xA1</a>\r\n</CapDocument>";
const std::string kDoc2 = "<?xml?>\r\n<CapDocument>\r\n<b/>\r\n</CapDocument>";

std::vector<std::string> Split(const std::vector<std::string>& pieces, DocumentSplitter& s) {
  std::vector<std::string> out;
  for (const auto& p : pieces) s.Feed(p, [&](std::string_view d) { out.emplace_back(d); });
  return out;
}

struct SplitCase {
  const char* name;
  std::vector<std::string> pieces;
  std::vector<std::string> documents;
  std::size_t pending;
};

class DocumentSplitterTest : public testing::TestWithParam<SplitCase> {};

TEST_P(DocumentSplitterTest, GivesWholeDocumentsHoweverTheStreamIsCut) {
  DocumentSplitter s;
  EXPECT_EQ(Split(GetParam().pieces, s), GetParam().documents) << GetParam().name;
  EXPECT_EQ(s.pending(), GetParam().pending) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DocumentSplitterTest,
    testing::Values(
        SplitCase{"two in one read", {kDoc1 + "\r\n" + kDoc2 + "\r\n"}, {kDoc1, kDoc2}, 0},
        SplitCase{"one in three reads",
                  {kDoc1.substr(0, 10), kDoc1.substr(10, 20), kDoc1.substr(30) + "\r\n"},
                  {kDoc1},
                  0},
        // The end tag itself cut in two, and a Hangul character cut in two.
        SplitCase{"cut inside the end tag",
                  {kDoc1.substr(0, kDoc1.size() - 5), kDoc1.substr(kDoc1.size() - 5)},
                  {kDoc1},
                  0},
        SplitCase{"cut inside a Hangul character",
                  {kDoc1.substr(0, kDoc1.find('\xB0') + 1), kDoc1.substr(kDoc1.find('\xB0') + 1)},
                  {kDoc1},
                  0},
        SplitCase{"a partial document waits", {kDoc1 + "\r\n" + kDoc2.substr(0, 12)}, {kDoc1}, 12},
        SplitCase{"blank only", {"\r\n\r\n"}, {}, 0}));

TEST(DocumentSplitterBoundTest, AnEndlessDocumentIsForwardedInBoundedPieces) {
  DocumentSplitter s;
  std::vector<std::string> out;
  std::string big = "<CapDocument>";
  while (big.size() < kMaxReceivedDocument + 100) big += "\xB0\xA1";
  for (std::size_t i = 0; i < big.size(); i += 1000)
    s.Feed(std::string_view(big).substr(i, 1000), [&](std::string_view d) { out.emplace_back(d); });
  ASSERT_EQ(out.size(), 1u);
  EXPECT_LE(out[0].size(), kMaxReceivedDocument);
  EXPECT_EQ(out[0] + std::string(big.substr(out[0].size(), s.pending())), big);
  EXPECT_LE(s.pending(), kMaxReceivedDocument);
  s.Clear();
  EXPECT_EQ(s.pending(), 0u);
}

}  // namespace
}  // namespace drovel
