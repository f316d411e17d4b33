// ReplyReader: one engine reply read into a result area, in two phases.
//
// Header: exactly kHeaderSize bytes. Its first six bytes declare the data
// length L, which must be six decimal digits, and the records it declares
// (the block count) must fit in L: a reply that claims more records than its
// data holds fails at the header instead of handing out blank records.
// Data: exactly L more bytes. The
// first kDataRoom of them land in the area after the header; the rest of a
// longer reply is read into a scratch buffer and dropped, so that the
// connection ends cleanly and the area keeps the ten records that fit.
// Space() never asks for more than the bytes still missing in the phase, so a
// reply read whole or byte by byte gives the same area, and nothing is ever
// written past the area.
//
// The caller owns the socket and the loop: it receives at most SpaceSize()
// bytes into Space() and reports each result with Received or Ended; the
// state says what to do next (kPause: wait a moment and receive again).
// ReplyReader only counts and logs; it owns no socket and no thread. The area
// must hold kResultAreaSize bytes and outlive the reader. One thread at a time.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string_view>

#include "addressclient/reply_layout.h"

namespace adrona {

// Failed reads of the data phase that are tolerated, each after a pause.
inline constexpr int kMaxFailedReads = 21;

class ReplyReader {
 public:
  enum class State { kReading, kPause, kComplete, kFailed };
  // How a receive that brought no bytes ended.
  enum class End {
    kClosed,     // the engine closed the connection
    kTimedOut,   // the reply did not arrive within the time-out
    kBroken,     // the connection failed (reset, aborted ...)
    kTransient,  // a failure that may pass; retried after a pause
  };
  using LogFn = std::function<void(std::string_view)>;

  ReplyReader(char* area, LogFn log);

  bool InHeader() const { return header_got_ < kHeaderSize; }
  char* Space();
  std::size_t SpaceSize() const;

  // n bytes (1 to SpaceSize()) were received into Space().
  State Received(std::size_t n);
  // A receive returned result (0 or less) instead of bytes.
  State Ended(int result, End how);

  State state() const { return state_; }
  // Bytes read in both phases, dropped ones included.
  std::size_t total() const { return header_got_ + data_got_; }
  std::size_t declared() const { return declared_; }

 private:
  State Fail(std::string_view line);
  void LogDataSize();

  char* area_;
  LogFn log_;
  State state_ = State::kReading;
  std::size_t header_got_ = 0;
  std::size_t declared_ = 0;
  std::size_t data_got_ = 0;
  int failed_reads_ = 0;
  std::array<char, 4096> drain_{};
};

}  // namespace adrona
