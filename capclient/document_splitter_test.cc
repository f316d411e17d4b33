#include "capclient/document_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capclient/received_notice.h"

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

// A document of exactly `size` bytes, Hangul inside, closed by its end tag.
std::string DocumentOf(std::size_t size) {
  const std::string head = "<?xml version=\"1.0\"?>\r\n<CapDocument>\r\n<text>";
  const std::string tail = "</text>\r\n</CapDocument>";
  std::string body;
  while (head.size() + body.size() + tail.size() < size)
    body += (body.size() % 3 == 0 && head.size() + body.size() + tail.size() + 2 <= size)
                ? "\xB0\xA1"
                : "a";
  return head + body + tail;
}

// What one bound means for documents around it, read 4096 bytes at a time as
// the receive loop reads: up to the bound a document is handed over whole and
// its notice carries all of it; past the bound it comes in bounded pieces
// that put together give the document, closing tag included.
TEST(DocumentSplitterBoundTest, DocumentsAroundTheBoundArriveWhole) {
  const struct {
    const char* name;
    std::size_t size;
    std::size_t pieces;
  } cases[] = {{"4 KB", 4096, 1},       {"8 KB", 8192, 1},   {"8.3 KB", 8500, 1},
               {"10 KB", 10240, 1},     {"12 KB", 12288, 1}, {"16 KB", 16384, 1},
               {"16 KB + 1", 16385, 2}, {"40 KB", 40960, 3}};
  for (const auto& c : cases) {
    const std::string doc = DocumentOf(c.size);
    ASSERT_EQ(doc.size(), c.size) << c.name;
    DocumentSplitter s;
    std::vector<std::string> out;
    for (std::size_t i = 0; i < doc.size(); i += 4096)
      s.Feed(std::string_view(doc).substr(i, 4096),
             [&](std::string_view d) { out.emplace_back(d); });
    s.Feed("\r\n", [&](std::string_view d) { out.emplace_back(d); });
    EXPECT_EQ(out.size(), c.pieces) << c.name;
    std::string joined;
    for (const std::string& piece : out) {
      EXPECT_LE(piece.size(), kMaxReceivedDocument) << c.name;
      const std::string notice = ReceivedNoticeText("alice", piece);
      EXPECT_EQ(notice, "[alice]" + piece) << c.name;  // nothing cut on the way to the host
      joined += piece;
    }
    EXPECT_EQ(joined, doc) << c.name;
    EXPECT_EQ(s.pending(), 0u) << c.name;
  }
}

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
  // The next document still closes where its end tag is, also when the tag
  // straddles the cut.
  const std::string next = "</CapDocument>\r\n";
  s.Feed(next.substr(0, 5), [&](std::string_view d) { out.emplace_back(d); });
  s.Feed(next.substr(5), [&](std::string_view d) { out.emplace_back(d); });
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0] + out[1], big + "</CapDocument>");
  EXPECT_EQ(s.pending(), 0u);
  s.Clear();
  EXPECT_EQ(s.pending(), 0u);
}

}  // namespace
}  // namespace drovel
