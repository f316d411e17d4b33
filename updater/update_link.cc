/*
 * Fetches paths under the server's base address through one routine, Run, to which FetchToFile and
 * FetchText each hand a sink of their own. A piece passes the cancel check and the rate watch
 * before it reaches the sink. The verdict comes only after the transfer has ended, so a sink may
 * already hold bytes of a body that is then refused. Both callers therefore keep or drop what they
 * collected by Fetched::ok.
 */
#include "updater/update_link.h"

#include <thread>

#include "platform/http/http_client.h"
#include "updater/staged_file.h"

namespace tidewell {

TUpdateLink::TUpdateLink(const UpdateSettings& settings, LinkHooks hooks)
    : server_(settings.server),
      ca_file_(settings.ca_file),
      connect_timeout_ms_(settings.connect_timeout_ms),
      stall_timeout_ms_(settings.stall_timeout_ms),
      min_bytes_per_second_(settings.min_bytes_per_second),
      min_rate_window_ms_(settings.min_rate_window_ms),
      hooks_(std::move(hooks)) {}

Fetched TUpdateLink::Run(std::string_view path, std::uint64_t max_bytes,
                         std::function<bool(std::string_view)> sink) {
  plat::http::Request rq;
  rq.url = Url(path);
  rq.accept = "text/html, */*";
  rq.user_agent = "Mozilla/3.0 (compatible; Indy Library)";
  rq.ca_file = ca_file_;
  rq.connect_timeout_ms = connect_timeout_ms_;
  rq.total_timeout_ms = 0;
  rq.stall_timeout_ms = stall_timeout_ms_;
  rq.max_body_bytes = max_bytes + 1;  // one byte more tells "too large" from "just fits"
  // The rate watch, from the first piece on (the wait for the answer is the
  // stall time-out's): at each piece, once a window has passed since the last
  // checkpoint, the bytes since then must reach the minimum rate.
  using Clock = std::chrono::steady_clock;
  Clock::time_point mark;
  std::uint64_t mark_bytes = 0, received = 0;
  bool too_slow = false;
  rq.sink = [&, sink = std::move(sink)](std::string_view piece) {
    if (cancelled_) return false;
    const auto now = Clock::now();
    // The first piece starts the clock, and its own bytes count towards the first window.
    if (received == 0) mark = now;
    received += piece.size();
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now - mark).count();
    if (min_bytes_per_second_ > 0 && since >= min_rate_window_ms_) {
      // Both sides are scaled by 1000 to stay in whole numbers. With a minimum of 100 bytes per
      // second and 12000 ms since the mark, fewer than 1200 new bytes end the transfer.
      if ((received - mark_bytes) * 1000 <
          static_cast<std::uint64_t>(min_bytes_per_second_) * static_cast<std::uint64_t>(since)) {
        too_slow = true;
        return false;
      }
      mark = now;
      mark_bytes = received;
    }
    return sink(piece);
  };
  std::uint64_t announced = 0;
  if (hooks_.work_begin) hooks_.work_begin(0);
  // Since announced starts at 0, matching the call above, work_begin is called again only when the
  // expected size changes.
  rq.progress = [&](std::uint64_t expected, std::uint64_t received) {
    if (expected != announced && hooks_.work_begin) hooks_.work_begin(expected);
    announced = expected;
    if (hooks_.work) hooks_.work(received);
  };
  Fetched f;
  if (cancelled_) {
    f.error = "stopped";
    return f;
  }
  plat::http::Response rs = plat::http::Transfer(rq);
  f.status = rs.status;
  f.bytes = rs.body_bytes;
  // Cancelling and the rate watch both stop the transfer from inside the sink, so they are tested
  // before the transfer's own error; otherwise the log would not name the real cause.
  if (cancelled_) {
    f.error = "stopped";
  } else if (too_slow) {
    f.error = "slower than " + std::to_string(min_bytes_per_second_) + " bytes per second";
  } else if (!rs.ok()) {
    f.error = std::string(plat::http::HttpErrorName(rs.error)) + ": " + rs.message;
  } else if (rs.status < 200 || rs.status > 299) {
    f.error = "HTTP status " + std::to_string(rs.status);
  } else if (rs.truncated || rs.body_bytes > max_bytes) {
    f.error = "more than " + std::to_string(max_bytes) + " bytes";
  } else {
    f.ok = true;
  }
  return f;
}

Fetched TUpdateLink::FetchToFile(std::string_view path, const std::string& file,
                                 std::uint64_t max_bytes) {
  StagedFile out;
  if (!out.Open(file)) {
    Fetched f;
    f.error = "cannot create " + file;
    return f;
  }
  // A failed write returns false to Run, which ends the transfer early.
  Fetched f = Run(path, max_bytes, [&](std::string_view piece) { return out.Write(piece); });
  if (f.ok && !out.Commit(0600, std::nullopt, false)) {
    f.ok = false;
    f.error = "cannot write " + file;
  }
  return f;
}

Fetched TUpdateLink::FetchText(std::string_view path, std::uint64_t max_bytes, std::string& body) {
  body.clear();
  Fetched f = Run(path, max_bytes, [&](std::string_view piece) {
    body.append(piece);
    return true;
  });
  // Callers never see part of a body: after a failure it is empty.
  if (!f.ok) body.clear();
  return f;
}

void TUpdateLink::Pause(std::chrono::milliseconds wait) {
  if (hooks_.pause) {
    hooks_.pause(wait);
  } else {
    std::this_thread::sleep_for(wait);
  }
}

}  // namespace tidewell
