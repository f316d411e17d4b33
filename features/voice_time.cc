/*
 * Refuses malformed time arguments with nullopt and returns the accepted ones as bare digits.
 */
#include "features/voice_time.h"

#include "features/validation.h"

namespace vonaril {

std::optional<std::string> ListStartTime(const std::optional<std::string>& arg, bool accept20) {
  const std::string raw = arg.value_or(std::string());
  if (raw.size() != 17 && !(accept20 && raw.size() == 20)) return std::nullopt;
  std::string digits = DigitsOf(raw);
  // The length test counted raw bytes, so a 20-byte argument with three separators also gets here
  // with 17 digits.
  if (digits.size() == 17) digits += "000";
  if (digits.size() != 20 || ValidateDateTime(digits.substr(0, 17)) != 0) return std::nullopt;
  return digits;
}

std::optional<std::string> VoiceReserveTime(const std::optional<std::string>& arg,
                                            const SYSTEMTIME& now) {
  std::string digits;
  if (!ValidatePhone(arg, 17, 17, true, digits)) return std::nullopt;
  if (std::stoi(digits.substr(0, 4)) < now.wYear) return std::nullopt;
  if (ValidateDateTime(digits) != 0) return std::nullopt;
  // Digit strings of equal length sort in time order: against a deadline of 202701292359,
  // 202701300000 is greater and refused.
  if (digits.substr(0, 12) > ReserveDeadline(now)) return std::nullopt;
  return digits;
}

}  // namespace vonaril
