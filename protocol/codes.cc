/*
 * Fills one constant table of names from codes.def and answers both lookups by index, an operation
 * at its own code and a tag 500 places higher.
 */
#include "protocol/codes.h"

#include <array>

namespace vonaril {
namespace {

constexpr std::array<std::string_view, kNameTableSize> BuildNames() {
  // Value-initialised, so codes that codes.def leaves out read as empty.
  std::array<std::string_view, kNameTableSize> names{};
#define ZAV_OP(name, code) names[code] = #name;
#define ZAV_TAG(name, code) names[500 + code] = #name;
#include "protocol/codes.def"
#undef ZAV_OP
#undef ZAV_TAG
  return names;
}

constexpr auto kNames = BuildNames();

}  // namespace

std::string_view OpName(int op) { return op >= 0 && op < 500 ? kNames[op] : std::string_view(); }

std::string_view TagName(int tag) {
  return tag >= 0 && tag < 1000 ? kNames[500 + tag] : std::string_view();
}

const std::string_view* NameTable() { return kNames.data(); }

}  // namespace vonaril
