// Operation and tag codes of the gateway protocol, and their names.
//
// The constants come from codes.def, the one list of codes; the name table is
// filled from the same list, so a code and its name cannot drift apart.
#pragma once

#include <string_view>

namespace vonaril {

#define ZAV_OP(name, code) inline constexpr int name = code;
#include "protocol/codes.def"
#undef ZAV_OP

#define ZAV_TAG(name, code) inline constexpr int name = code;
#include "protocol/codes.def"
#undef ZAV_TAG

// Size of the log name table: entries 0..499 are operations, 500..1499 are
// 500 + tag code.
inline constexpr int kNameTableSize = 1500;

// The name of an operation (0..499) or tag (0..999); the empty text for an
// unassigned code or one out of range.
std::string_view OpName(int op);
std::string_view TagName(int tag);

// The whole table, for the packet log and the debug-override sections.
const std::string_view* NameTable();

}  // namespace vonaril
