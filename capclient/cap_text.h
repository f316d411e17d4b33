// Plain-text helpers of the CAP library: value extraction from received
// documents (a text search, as the server's documents are read here, not an
// XML parse), escaping of values put into documents, and cutting texts to a
// byte limit without splitting a character of the ANSI code page.
//
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace drovel {

// The text between the first `start` and the first `end` after it; nullopt
// when either is missing.
std::optional<std::string_view> ExtractBetween(std::string_view text, std::string_view start,
                                               std::string_view end);

// nullopt when the reply holds no "<failure"; otherwise the cause: empty
// unless "failureCause=" follows, then the text from one byte after it (the
// opening quote) to one byte before the next "/>" (the closing quote); empty
// when that "/>" is missing or the value is shorter than its quotes.
std::optional<std::string_view> ExtractFailureCause(std::string_view reply);

// The userUid attribute: the text after `userUid="` up to the next `"`
// (empty when absent or unterminated).
std::string_view ExtractUserUid(std::string_view reply);

// & < > " ' as XML entities; every other byte as it is.
std::string XmlEscape(std::string_view value);

// The longest prefix of text of at most maxBytes bytes that does not end
// inside a double-byte character of the process code page.
std::string_view CutAtCharBoundary(std::string_view text, std::size_t maxBytes);

// True when text ends with a lead byte whose trail byte has not come yet
// (a double-byte code page only).
bool EndsInsideCharacter(std::string_view text);

}  // namespace drovel
