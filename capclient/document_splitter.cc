#include "capclient/document_splitter.h"

#include "capclient/cap_document.h"
#include "capclient/cap_text.h"

namespace drovel {

namespace {

bool IsBlank(char c) { return c == '\r' || c == '\n' || c == ' ' || c == '\t'; }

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
    sink(std::string_view(buffer_).substr(start, next - start));
    start = searchFrom = next;
  }
  buffer_.erase(0, start);
  while (buffer_.size() > kMaxReceivedDocument) {
    const std::string_view part = CutAtCharBoundary(buffer_, kMaxReceivedDocument);
    sink(part);
    buffer_.erase(0, part.size());
  }
}

}  // namespace drovel
