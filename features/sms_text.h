// Cutting an SMS text into the segments that travel one per delivery packet.
// Pure functions of their arguments; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vonaril {

inline constexpr int kSmsMaxTextBytes = 790;  // longer texts are refused before splitting
inline constexpr int kSmsSegmentBytes = 80;
inline constexpr int kSmsMaxSegments = 10;

// The text (ANSI bytes of the process code page) in consecutive segments of
// at most 80 bytes, never cut between the two bytes of a double-byte
// character; at most 10 segments (the rest of a longer text is dropped). An
// empty text gives one empty segment.
std::vector<std::string> SplitShortMessages(std::string_view ansi);

}  // namespace vonaril
