// Cuts the byte stream from the CAP server into documents.
//
// The server frames nothing: a document ends with its closing root tag
// "</CapDocument>". Feed appends what one receive delivered and hands every
// document that is now complete to the callback, in order: a chunk with two
// documents gives two, a document over several chunks is given once its
// closing tag has come. White space before a document (the CR LF after the
// previous one) is dropped, so a document is always given from its first
// byte to the end of its closing tag, however the stream was cut.
//
// Bound: nothing handed over is longer than kMaxReceivedDocument bytes, the
// same bound a forwarded notice carries whole (received_notice.h). A longer
// document, closed or not, is handed over in pieces of at most that size, in
// order, each cut at a character boundary of the code page (the rest of the
// character starts the next piece); the pieces put together are the document.
// So a server that never closes a document cannot make the buffer grow
// without limit, and no byte of a long document is lost on its way.
//
// Not thread-safe: owned and used by the receive thread of one session.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace drovel {

inline constexpr std::size_t kMaxReceivedDocument = 16384;

class DocumentSplitter {
 public:
  using Sink = std::function<void(std::string_view document)>;

  void Feed(std::string_view bytes, const Sink& sink);
  // Drops a partial document (after a disconnect).
  void Clear() { buffer_.clear(); }
  std::size_t pending() const { return buffer_.size(); }

 private:
  std::string buffer_;
};

}  // namespace drovel
