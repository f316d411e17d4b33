// Response records: the typed result of parsing one message body.
//
// Every operation that the system parses has one record type (records.h); this
// header is the type-erased face of them that the packet parser, the request
// table and the event layer use. A RecordPtr owns its record and frees it the
// way its operation's type requires (list records free their rows).
//
// Everything here is driven by one field table per record type, generated from
// the field lists of records.h. The functions keep no state and may be called
// from any thread; a record itself is not locked, so one thread at a time may
// use it (the parser's owner, then whoever takes it over).
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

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
// The same, in the same single walk telling whether the body was a whole
// number of tags: whole is false when a tag ran past the end.
RecordPtr ParseResponse(int op, std::string_view body, bool& whole);
// The same again, building the rows in the row storage that spare keeps when
// spare is of op's record type (spare is then freed); otherwise spare is left
// as it is. For a parser that takes message after message, with RetireRecord:
// the rows are made without asking the heap for them each time.
RecordPtr ParseResponse(int op, std::string_view body, bool& whole, RecordPtr& spare);
// Frees record. The storage of a list record's rows, when it has some and it
// is at most maxBytes, moves into spare (an empty record of the same type,
// replacing what spare held) for the next ParseResponse; spare holds no rows
// and no values of record.
void RetireRecord(RecordPtr& record, RecordPtr& spare, std::size_t maxBytes);

// A text value longer than its record field holds: ParseResponse keeps its
// first `kept` bytes of `length`. row counts list rows from 1; 0 is the
// record's header.
struct TextCut {
  int tag = 0;
  const char* field = "";  // the record member
  int row = 0;
  std::size_t length = 0;
  std::size_t kept = 0;
};
// Every text that ParseResponse(op, body) cuts, in body order (for the packet
// log; the walk is ParseResponse's).
std::vector<TextCut> FindTextCuts(int op, std::string_view body);

// A field-by-field copy of a record (list rows included); null when op has no
// record or record is null.
RecordPtr CopyRecord(int op, const void* record);

// The generic result parser: the value of TAG_RESULT as an integer, or -1 when
// the body has none. When text is given, every other tag overwrites it with
// "처리되지 않은 TAG. nTagCode=%d, szTagValue=%s" (CP949 bytes), cut to cap - 1.
int ParseResultOnly(std::string_view body, char* text = nullptr, std::size_t cap = 0);

// ---- Field tables --------------------------------------------------------

enum class FieldKind : unsigned char {
  kInt,   // decimal, see ReadIntValue
  kFlag,  // see ReadFlagValue
  kText,  // char[width], at most width - 1 bytes, cut when longer
  kZip,   // two char[4] at offset and offset2, see records.h
};

struct RecordField {
  const char* name;   // the struct member
  const char* name2;  // the second member of a zip code, else null
  int tag;
  FieldKind kind;
  unsigned short width;   // bytes of a text member (4 for each zip half); 0 otherwise
  int start;              // start value of an int or flag
  const char* startText;  // start text of a text ("" for a zip code)
  std::size_t offset;
  std::size_t offset2;
};

// The layout of one record type. For a list record, row lists the fields of its
// rows and row[0] is the tag that starts a row; it is empty otherwise.
struct RecordLayout {
  const char* typeName;
  const std::type_info* type;
  std::span<const RecordField> header;
  std::span<const RecordField> row;
};

// The layout of op's record; null for OP_HEARTBEAT and every operation without
// a record.
const RecordLayout* FindRecordLayout(int op);

// Number of rows of a list record; 0 for a single record or a null one.
std::size_t RecordRowCount(int op, const void* record);

// TAG_RESULT of any record: every record starts with its int nResult. -1 for
// no record.
inline int RecordResult(const void* record) {
  int n = -1;
  if (record) std::memcpy(&n, record, sizeof n);
  return n;
}

// The record as its type R, or null when record is null or op's record is not
// an R. The way to cast a record received with its operation code:
//   if (auto* r = RecordAs<LoginRecord>(op, p)) use(r->szSessionId);
template <class R>
const R* RecordAs(int op, const void* record) {
  const RecordLayout* l = FindRecordLayout(op);
  return record && l && *l->type == typeid(R) ? static_cast<const R*>(record) : nullptr;
}
template <class R>
R* RecordAs(int op, void* record) {
  return const_cast<R*>(RecordAs<R>(op, static_cast<const void*>(record)));
}

// Field readers shared with the debug overrides. ReadIntValue is the C
// library's decimal reading (leading blanks, an optional sign, digits; no
// digits reads 0) clamped to the int range instead of overflowing;
// ReadFlagValue is 1 when the value starts with an upper-case 'Y'.
int ReadIntValue(std::string_view value);
int ReadFlagValue(std::string_view value);

// Stores value into the header field of op's record that tag fills, exactly as
// the parser would (decimal, flag, text cut to its width, zip split). Rows are
// never touched. Returns false, changing nothing, when record is null, op has
// no record or no header field of it takes tag. For the debug overrides.
bool SetRecordField(int op, void* record, int tag, std::string_view value);

// One line per field, "name=value", header fields first and then each row's
// fields as "row[i].name=value" with i counted from 1. Texts are shown in
// double quotes, converted to UTF-8, with quotes, backslashes and control
// bytes escaped. Empty for a null record or an op without a record. Fields
// whose tag hide(tag) names are shown as ?????????? (the packet tool hides the
// credentials the packet log masks).
std::string DescribeRecord(int op, const void* record, bool (*hide)(int tag) = nullptr);

}  // namespace vonaril
