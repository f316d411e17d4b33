// The updater's one HTTP client (the window's shared client of the file
// server), with the hooks through which the window follows every transfer.
//
// Every transfer is a GET of the server's base address plus a path, made on
// the calling thread (the window's). While it runs, the hooks get the
// expected byte count (work_begin: at the start with 0, again once the peer
// announced a length) and the bytes so far (work), about once a second even
// when nothing arrives, so the window can keep handling its messages. A
// transfer that receives nothing for the stall time-out ends, and so does one
// that brings fewer than the minimum rate's bytes over a stretch of the rate
// window (measured as pieces arrive, so a trickle never outlasts the window
// plus the stall time-out).
//
// Cancel() (from the hooks, say) ends the transfer under way at its next
// piece, or at the stall time-out when none comes, and fails every later one.
//
// A body is good only when the answer is 2xx, arrived whole, and is not
// larger than the cap; a file is written beside its path and renamed over it
// only then, so an error page or a broken transfer never replaces a file.
//
// Pause() waits through the pause hook (the window keeps its messages going)
// or, without one, sleeps.
//
// One owner; one thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "updater/settings.h"

namespace tidewell {

struct LinkHooks {
  std::function<void(std::uint64_t expected)> work_begin;
  std::function<void(std::uint64_t received)> work;
  std::function<void(std::chrono::milliseconds)> pause;
};

struct Fetched {
  bool ok = false;
  long status = 0;
  std::uint64_t bytes = 0;
  std::string error;  // for logs
};

class TUpdateLink {
 public:
  TUpdateLink(const UpdateSettings& settings, LinkHooks hooks);

  std::string Url(std::string_view path) const { return server_ + std::string(path); }

  Fetched FetchToFile(std::string_view path, const std::string& file, std::uint64_t max_bytes);
  Fetched FetchText(std::string_view path, std::uint64_t max_bytes, std::string& body);

  void Pause(std::chrono::milliseconds wait);
  void Cancel() { cancelled_ = true; }

 private:
  Fetched Run(std::string_view path, std::uint64_t max_bytes,
              std::function<bool(std::string_view)> sink);

  std::string server_, ca_file_;
  long connect_timeout_ms_, stall_timeout_ms_;
  long min_bytes_per_second_, min_rate_window_ms_;
  bool cancelled_ = false;
  LinkHooks hooks_;
};

}  // namespace tidewell
