// The automation record structs (BSTR texts, 32-bit integers) with which the
// session's workers hand list rows to the callback entries, and their field
// descriptions. Generated from records.def.
//
// A worker owns the records it passes (and their BSTRs) until the entry
// returns; the entry copies what it keeps. The descriptions are constant data.
#pragma once

#include <cstddef>
#include <span>

#include "platform/com/bstr.h"
#include "platform/com/guid.h"

namespace vonaril {

#define ZAV_GUID(a, b, c, d0, d1, d2, d3, d4, d5, d6, d7) \
  GUID {                                                  \
    a, b, c, { d0, d1, d2, d3, d4, d5, d6, d7 }           \
  }
#define ZAV_RI(n) LONG n;
#define ZAV_RS(n, width) BSTR n;
#define ZAV_RECORD(name, guid, fields) \
  struct name {                        \
    fields                             \
  };
#include "automation/records.def"
#undef ZAV_RECORD
#undef ZAV_RI
#undef ZAV_RS

enum class AutoFieldKind : unsigned char { kInt, kText };

struct AutoRecordField {
  const char* name;
  AutoFieldKind kind;
  std::size_t offset;
  std::size_t width;  // widest ANSI text kept, 0 = no limit
};

struct AutoRecordType {
  const char* name;
  GUID guid;
  std::size_t size;
  std::span<const AutoRecordField> fields;
};

enum class RecordId : unsigned char {
#define ZAV_RECORD(name, guid, fields) name,
#include "automation/records.def"
#undef ZAV_RECORD
};

inline constexpr std::size_t kRecordTypeCount = 0
#define ZAV_RECORD(name, guid, fields) +1
#include "automation/records.def"
#undef ZAV_RECORD
    ;

const AutoRecordType& RecordTypeOf(RecordId id);
std::span<const AutoRecordType> AllRecordTypes();

template <class T>
struct RecordIdOf;
#define ZAV_RECORD(name, guid, fields)                \
  template <>                                         \
  struct RecordIdOf<name> {                           \
    static constexpr RecordId value = RecordId::name; \
  };
#include "automation/records.def"
#undef ZAV_RECORD
#undef ZAV_GUID

}  // namespace vonaril
