#include "capclient/document_splitter.h"

#include <algorithm>

#include "capclient/cap_document.h"
#include "capclient/cap_text.h"

namespace drovel {

namespace {

bool IsBlank(char c) { return c == '\r' || c == '\n' || c == ' ' || c == '\t'; }

// Hands text over in pieces of at most kMaxReceivedDocument bytes. With
// `whole` every byte goes; else only while more than a piece is left, and
// the last bytes that may begin a closing tag are kept for the next read.
// Returns the bytes handed over.
std::size_t HandOver(std::string_view text, bool whole, const DocumentSplitter::Sink& sink) {
  std::size_t done = 0;
  for (;;) {
    const std::size_t left = text.size() - done;
    if (whole ? left == 0 : left <= kMaxReceivedDocument) return done;
    const std::size_t limit =
        whole ? kMaxReceivedDocument
              : std::min(kMaxReceivedDocument, left - (kCapDocumentEnd.size() - 1));
    std::string_view piece = CutAtCharBoundary(text.substr(done), limit);
    if (piece.empty()) piece = text.substr(done, 1);  // never stall on a byte
    sink(piece);
    done += piece.size();
  }
}

}  // namespace

void DocumentSplitter::Feed(std::string_view bytes, const Sink& sink) {
  // Search only where a new closing tag can start.
  std::size_t searchFrom =
      buffer_.size() >= kCapDocumentEnd.size() ? buffer_.size() - kCapDocumentEnd.size() + 1 : 0;
  buffer_.append(bytes);
  std::size_t start = 0;
  for (;;) {
    while (start < buffer_.size() && IsBlank(buffer_[start])) ++start;
    if (searchFrom < start) searchFrom = start;
    const std::size_t end = buffer_.find(kCapDocumentEnd, searchFrom);
    if (end == std::string::npos) break;
    const std::size_t next = end + kCapDocumentEnd.size();
    HandOver(std::string_view(buffer_).substr(start, next - start), true, sink);
    start = searchFrom = next;
  }
  start += HandOver(std::string_view(buffer_).substr(start), false, sink);
  buffer_.erase(0, start);
}

}  // namespace drovel
