// The request the library sends to the address engine: the three address
// texts normalised and placed in their fixed fields of the 377-byte record,
// and the record framed as the 395-byte request message.
//
// Texts are bytes of the process's ANSI code page. A text longer than its
// field is cut at the field's width, before a double-byte character that
// would not fit whole, so that no half character reaches the engine.
//
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace adrona {

// Leading spaces dropped, every run of spaces inside the text made one space,
// a trailing space dropped. Only the space character counts.
std::string NormaliseSpaces(std::string_view text);

// The longest start of text that fits in width bytes without splitting a
// double-byte character of the ANSI code page.
std::string_view CutAtCharBoundary(std::string_view text, std::size_t width);

// True when blockNo fits the record's three-digit field (0 to 999).
bool BlockNoFits(int blockNo);

// The request record: every byte a space except the block number ("%03d";
// the caller checks BlockNoFits), the three normalised texts, each cut to its
// field, and the first byte of flag (a space when flag is empty).
std::string BuildRequestRecord(std::string_view field1, std::string_view field2,
                               std::string_view field3, std::string_view flag, int blockNo);

// The frame marker followed by the record (kRequestSize bytes).
std::string FrameRequest(std::string_view record);

}  // namespace adrona
