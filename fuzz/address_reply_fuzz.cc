// adrona::ReplyReader over arbitrary reply bytes in arbitrary pieces, driven
// the way the exchange drives it: each receive asks for at most SpaceSize()
// bytes; when the bytes run out the engine has closed. The area is a fresh
// heap block of exactly kResultAreaSize bytes, so that any write past it is
// caught by the sanitizer.
//
// Input: byte 0 gives the number k (1..8) of piece-size bytes that follow;
// each gives a piece size (1..255, 0 for "as much as asked"), used in turn.
// A piece size byte of 0xFF stands for a failed read (retried). The remaining
// bytes are the reply.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "addressclient/reply_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using adrona::ReplyReader;
  if (size < 2) return 0;
  const std::size_t k = data[0] % 8 + 1;
  if (size < 1 + k) return 0;
  const std::uint8_t* sizes = data + 1;
  const char* reply = reinterpret_cast<const char*>(data + 1 + k);
  const std::size_t total = size - 1 - k;

  std::unique_ptr<char[]> area(new char[adrona::kResultAreaSize]);
  std::size_t lines = 0;
  ReplyReader reader(area.get(), [&lines](std::string_view line) {
    if (line.empty()) __builtin_trap();
    ++lines;
  });
  std::size_t at = 0;
  ReplyReader::State state = ReplyReader::State::kReading;
  for (std::size_t i = 0;
       state == ReplyReader::State::kReading || state == ReplyReader::State::kPause; ++i) {
    const std::size_t room = reader.SpaceSize();
    if (room == 0) __builtin_trap();  // a reading state always asks for bytes
    const std::uint8_t s = sizes[i % k];
    if (s == 0xFF) {
      state = reader.Ended(-1, ReplyReader::End::kTransient);
      continue;
    }
    if (at == total) {
      state = reader.Ended(0, ReplyReader::End::kClosed);
      break;
    }
    std::size_t piece = s == 0 ? room : s;
    piece = std::min({piece, room, total - at});
    std::memcpy(reader.Space(), reply + at, piece);
    at += piece;
    state = reader.Received(piece);
  }
  if (reader.total() != at) __builtin_trap();
  if (state == ReplyReader::State::kComplete &&
      reader.total() != adrona::kHeaderSize + reader.declared())
    __builtin_trap();
  if (lines == 0) __builtin_trap();
  return 0;
}
