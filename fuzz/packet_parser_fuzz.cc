// CPacketParser::Feed over arbitrary bytes in arbitrary pieces, driven the way
// the dispatcher drives it: handle each message, Reset, feed the rest; after a
// broken stream, go on as a new connection with the same (emptied) parser.
//
// Input: byte 0 gives the number k (1..8) of piece-size bytes that follow; each
// gives a piece size (1..128, or "the whole rest" for values >= 0xF0), used in
// turn. The remaining bytes are the stream.
//
// The joined-message limit (1 MiB) lies far beyond what mutation grows to on
// its own, so the seeds include streams of full continuation packets that end
// exactly at it and past it, whole and in pieces, and the options turn
// libFuzzer's length control off (fuzz/packet_parser_fuzz.options).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "protocol/packet_parser.h"
#include "protocol/record.h"
#include "protocol/tags.h"

namespace {

void Touch(std::string_view s) {
  volatile unsigned char sink = 0;
  for (unsigned char c : s) sink = static_cast<unsigned char>(sink ^ c);
  (void)sink;
}

void Handle(vonaril::CPacketParser& p) {
  const vonaril::PacketHeader& h = p.Header();
  Touch(p.MessageHeaderText());
  std::string_view body = p.MessageBody();
  if (body.data()[body.size()] != '\0') __builtin_trap();
  vonaril::ForEachTag(body, [](const vonaril::Tag& t) { Touch(t.value); });
  // What the request table does with records of multi-item operations.
  vonaril::RecordPtr copy = vonaril::CopyRecord(h.nOpCode, p.Result());
  (void)copy;
  p.Reset(h.nOpCode);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t k = data[0] % 8 + 1;
  if (size < 1 + k) return 0;
  const std::uint8_t* sizes = data + 1;
  const char* stream = reinterpret_cast<const char*>(data + 1 + k);
  const std::size_t total = size - 1 - k;

  vonaril::CPacketParser parser;
  parser.SetDropHandler([](const vonaril::DroppedMessage& d) {
    Touch(d.headerText);
    Touch(d.body);
  });
  std::size_t at = 0;
  for (std::size_t i = 0; at < total; ++i) {
    const std::uint8_t s = sizes[i % k];
    std::size_t piece = s >= 0xF0 ? total - at : static_cast<std::size_t>(s % 128 + 1);
    if (piece > total - at) piece = total - at;
    // A fresh copy, so that reading past the piece is caught by the sanitizer.
    std::string chunk(stream + at, piece);
    const char* next = chunk.data();
    int left = static_cast<int>(piece);
    while (left > 0) {
      int used = -1;
      const int r = parser.Feed(next, left, used);
      if (used < 0 || used > left) __builtin_trap();
      next += used;
      left -= used;
      if (r == vonaril::kFeedMessage) {
        if (used == 0) __builtin_trap();  // a message takes at least its header
        Handle(parser);
      } else if (r == vonaril::kFeedBroken) {
        if (parser.HeldBytes() != 0) __builtin_trap();
        left = 0;  // the rest of this connection's bytes is dropped
      } else if (r != vonaril::kFeedNeedMore || left != 0) {
        __builtin_trap();  // "need more" must have taken every byte
      }
    }
    at += piece;
  }
  return 0;
}
