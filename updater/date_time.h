// The updater's date-times: the fields of a local time, to the second.
//
// The version lists write times as "YYYY-MM-DD HH:NN:SS"; ParseModDateTime
// reads exactly that shape (no locale, no other order, nothing around it) and
// checks that the fields name a real time.
//
// File times follow one fixed rule, whatever the machine's zone: a file's
// last write time (UTC) reads as the date-time nine hours later. Files the
// updater unpacks are given the UTC time that reads back as their zip entry's
// time under the same rule (DateTimeToFileTime), so a check of "entry time
// equals listed time" passes on any time zone; the signing tool writes
// ModDateTime from the files by the same rule.
//
// Plain values; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tidewell {

struct TDateTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;

  bool operator==(const TDateTime&) const = default;
};

inline constexpr std::int64_t kFileTimeShiftSeconds = 9 * 3600;

std::optional<TDateTime> ParseModDateTime(std::string_view text);
// "YYYY-MM-DD HH:NN:SS", the version lists' and the error log's form.
std::string FormatModDateTime(const TDateTime& t);
// "YYYYMMDDHHNN": what the validation compares (seconds do not count).
std::string FormatMinutes(const TDateTime& t);

// Unix seconds (UTC) of a file time to the date-time it reads as, and back.
TDateTime FileTimeToDateTime(std::int64_t unix_seconds);
std::int64_t DateTimeToFileTime(const TDateTime& t);

// Unix seconds to the UTC date-time, and back (release expiry times).
TDateTime UtcDateTime(std::int64_t unix_seconds);
std::int64_t UtcUnixSeconds(const TDateTime& t);

// The current local time of the clock seam.
TDateTime LocalNow();

}  // namespace tidewell
