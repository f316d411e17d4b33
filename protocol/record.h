// Response records: the typed result of parsing one message body.
//
// Every operation that the system parses has one record type (records.h); this
// header is the type-erased face of them that the packet parser, the request
// table and the event layer use. A RecordPtr owns its record and frees it the
// way its operation's type requires (list records free their rows).
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace vonaril {

void FreeRecord(int op, void* record) noexcept;

struct RecordDeleter {
  int op = 0;
  void operator()(void* record) const noexcept { FreeRecord(op, record); }
};
using RecordPtr = std::unique_ptr<void, RecordDeleter>;

// True when messages of this operation are delivered: every operation with a
// record, and OP_HEARTBEAT, which has none. Messages of any other operation
// (known by name only, or unassigned) are dropped.
bool HasResponseParser(int op);

// Builds the record of op from a body. Null for OP_HEARTBEAT and for operations
// without a parser. The walk never reads outside the body: a tag that runs past
// the end ends the walk, keeping what was read before it.
RecordPtr ParseResponse(int op, std::string_view body);

// A field-by-field copy of a record (list rows included); null when op has no
// record or record is null.
RecordPtr CopyRecord(int op, const void* record);

// The generic result parser: the value of TAG_RESULT as an integer, or -1 when
// the body has none. When text is given, every other tag overwrites it with
// "처리되지 않은 TAG. nTagCode=%d, szTagValue=%s" (CP949 bytes), cut to cap - 1.
int ParseResultOnly(std::string_view body, char* text = nullptr, std::size_t cap = 0);

}  // namespace vonaril
