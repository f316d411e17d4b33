// The callback password that guards the _Event_* entries of IZavAdi.
//
// A printable ASCII text of 36 to 41 characters: a fixed template of 28
// literal characters with five decimal numbers written into it. The numbers
// come from the system's cryptographic random generator, not from anything a
// client could guess. Thread-safe. The text is a secret: never log it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vonaril {

// nullopt when the random generator fails.
std::optional<std::string> GenerateCallbackPassword();

// Byte-for-byte comparison that takes the same time for every text of the
// expected length. False when expected is empty (no password issued yet).
bool CallbackPasswordMatches(std::string_view expected, std::string_view given);

}  // namespace vonaril
