/*
 * Turns records.def into a constant table of record descriptions. The list is included twice: the
 * first pass builds a Fields_ struct per record, the second gathers name, GUID, size and that
 * field list into kTypes, which the two accessors expose.
 */
#include "automation/automation_records.h"

#include <iterator>

namespace vonaril {
namespace {

#define ZAV_GUID(a, b, c, d0, d1, d2, d3, d4, d5, d6, d7) \
  GUID {                                                  \
    a, b, c, { d0, d1, d2, d3, d4, d5, d6, d7 }           \
  }

#define ZAV_RI(n) AutoRecordField{#n, AutoFieldKind::kInt, offsetof(Rec, n), 0},
#define ZAV_RS(n, width) AutoRecordField{#n, AutoFieldKind::kText, offsetof(Rec, n), width},
#define ZAV_RECORD(name, guid, fields)                   \
  struct Fields_##name {                                 \
    using Rec = name;                                    \
    static constexpr AutoRecordField kList[] = {fields}; \
  };
#include "automation/records.def"
#undef ZAV_RECORD
#undef ZAV_RI
#undef ZAV_RS

constexpr AutoRecordType kTypes[] = {
#define ZAV_RECORD(name, guid, fields) \
  AutoRecordType{#name, guid, sizeof(name), std::span<const AutoRecordField>(Fields_##name::kList)},
#include "automation/records.def"
#undef ZAV_RECORD
};
#undef ZAV_GUID

static_assert(std::size(kTypes) == kRecordTypeCount);

}  // namespace

// A direct index without a range check, so id must be a RecordId enumerator. Positions match
// because the enum and kTypes are expanded from the same list.
const AutoRecordType& RecordTypeOf(RecordId id) { return kTypes[static_cast<std::size_t>(id)]; }
std::span<const AutoRecordType> AllRecordTypes() { return kTypes; }

}  // namespace vonaril
