// What the CAP receive thread does with a server's byte stream: cut it into
// documents in arbitrary pieces and build each document's notice text; and
// what the login reads from a reply (failure cause, nonce, userUid). Every
// document and text must stay within its bound, and the stream must come out
// whole.
//
// Input: byte 0 is the piece size (1..256); the rest is the stream.
#include <cstddef>
#include <cstdint>
#include <string>

#include "capclient/cap_text.h"
#include "capclient/document_splitter.h"
#include "capclient/notices.h"
#include "capclient/received_notice.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t piece = static_cast<std::size_t>(data[0]) + 1;
  const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
  drovel::DocumentSplitter splitter;
  std::size_t given = 0;
  auto sink = [&](std::string_view doc) {
    given += doc.size();
    if (doc.size() > drovel::kMaxReceivedDocument) __builtin_trap();
    const std::string text = drovel::ReceivedNoticeText("user", doc);
    if (text.size() >= drovel::kForwardedNoticeBytes) __builtin_trap();
    if (auto cause = drovel::ExtractFailureCause(doc)) {
      const std::string notice =
          drovel::FormatNotice(drovel::NoticeText::kRegisterError, {"user", *cause});
      if (notice.size() >= drovel::kNoticeBytes) __builtin_trap();
    }
    (void)drovel::ExtractUserUid(doc);
    (void)drovel::ExtractBetween(doc, "<nonce>", "</nonce>");
  };
  for (std::size_t at = 0; at < stream.size(); at += piece)
    splitter.Feed(stream.substr(at, piece), sink);
  // Only blanks between documents are dropped.
  if (given + splitter.pending() > stream.size()) __builtin_trap();
  return 0;
}
