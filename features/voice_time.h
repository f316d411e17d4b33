// The time arguments of the voice box and the voice messages.
//
// ListStartTime: the start time of VBox_List (17 or 20 bytes) and of
// VoiceMsg_List (exactly 17 bytes): every non-digit removed, a 17-digit time
// gets "000" appended, the result must be 20 digits whose first 17 pass
// ValidateDateTime; the last three digits of a 20-digit time are not
// checked. nullopt when the argument is refused.
//
// VoiceReserveTime: the reserve time of VoiceMsg_Send_TTS / _Poll: exactly 17
// digits (no separators), a year not before the current one, a valid date and
// time, and not after 23:59 of the day 40 days from now. The limit is compared
// on the first 12 digits (YYYYMMDDhhmm), as SMS_Reserve compares its 12-digit
// times, so a reservation at 23:59 of the last day is accepted and one at
// 00:00 of the day after it is not. Returns the 17 digits, or nullopt.
//
// Pure functions; any thread.
#pragma once

#include <optional>
#include <string>

#include "platform/base/clock.h"

namespace vonaril {

std::optional<std::string> ListStartTime(const std::optional<std::string>& arg, bool accept20);

std::optional<std::string> VoiceReserveTime(const std::optional<std::string>& arg,
                                            const SYSTEMTIME& now);

}  // namespace vonaril
