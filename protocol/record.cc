// The record engine: field tables generated from the field lists of records.h,
// and the one parser, copier, freer, describer and field patcher that walk them.
#include "protocol/record.h"

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/base/text_quote.h"
#include "protocol/codes.h"
#include "protocol/packet_limits.h"
#include "protocol/records.h"
#include "protocol/tags.h"

namespace vonaril {
namespace {

// ---- Field tables, one per struct ----------------------------------------

template <class T>
struct FieldsOf;

#define ZAV_TABLE_I(name, tag, start) \
  RecordField{#name, nullptr, tag, FieldKind::kInt, 0, start, "", offsetof(S, name), 0},
#define ZAV_TABLE_F(name, tag) \
  RecordField{#name, nullptr, tag, FieldKind::kFlag, 0, 0, "", offsetof(S, name), 0},
#define ZAV_TABLE_T(name, width, tag, start) \
  RecordField{#name, nullptr, tag, FieldKind::kText, width, 0, start, offsetof(S, name), 0},
#define ZAV_TABLE_Z(name1, name2, tag) \
  RecordField{                         \
      #name1, #name2, tag, FieldKind::kZip, 4, 0, "", offsetof(S, name1), offsetof(S, name2)},

#define ZAV_FIELDS_OF(Type, FIELDS)                                                 \
  template <>                                                                       \
  struct FieldsOf<Type> {                                                           \
    using S = Type;                                                                 \
    static_assert(std::is_standard_layout_v<S>, #Type " must stay a plain struct"); \
    static constexpr RecordField kList[] = {                                        \
        FIELDS(ZAV_TABLE_I, ZAV_TABLE_F, ZAV_TABLE_T, ZAV_TABLE_Z)};                \
    [[maybe_unused]] static constexpr const char* kName = #Type;                    \
  };
#define ZAV_FIELDS_OF_LIST(Type, FIELDS, Row) ZAV_FIELDS_OF(Type, FIELDS)

ZAV_RECORD_ROWS(ZAV_FIELDS_OF)
ZAV_RECORD_TYPES(ZAV_FIELDS_OF, ZAV_FIELDS_OF_LIST)

#undef ZAV_FIELDS_OF_LIST
#undef ZAV_FIELDS_OF
#undef ZAV_TABLE_Z
#undef ZAV_TABLE_T
#undef ZAV_TABLE_F
#undef ZAV_TABLE_I

// A tag fills at most one field of a record: no tag twice in a header or in a
// row, and none in both (a row tag before the first row must be skippable).
constexpr bool TagsDistinct(std::span<const RecordField> a, std::span<const RecordField> b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (std::size_t j = i + 1; j < a.size(); ++j)
      if (a[i].tag == a[j].tag) return false;
    for (const RecordField& f : b)
      if (f.tag == a[i].tag) return false;
  }
  return true;
}

template <class T>
concept ListRecord = requires {
  typename T::RowType;
};

// ---- One descriptor per record type ---------------------------------------

// Where each tag code goes in a record of one type: 0 nowhere, 1 to 127 the
// header field at (slot - 1), 128 and up the row field at (slot - 128); 128 is
// the row-start tag. One lookup per tag instead of a search of the fields.
constexpr int kTagLimit = 1000;  // three code digits
constexpr unsigned kRowSlot = 128;
using TagIndex = std::array<unsigned char, kTagLimit>;

constexpr TagIndex BuildTagIndex(std::span<const RecordField> header,
                                 std::span<const RecordField> row) {
  TagIndex index{};
  for (std::size_t i = 0; i < header.size(); ++i)
    if (header[i].tag >= 0 && header[i].tag < kTagLimit)
      index[static_cast<std::size_t>(header[i].tag)] = static_cast<unsigned char>(i + 1);
  for (std::size_t i = 0; i < row.size(); ++i)
    if (row[i].tag >= 0 && row[i].tag < kTagLimit)
      index[static_cast<std::size_t>(row[i].tag)] = static_cast<unsigned char>(kRowSlot + i);
  return index;
}

// ---- Storing and showing one field ----------------------------------------

// Most values are a few bytes: those are copied in two overlapping words
// rather than through a library call.
inline void CopyBytes(char* dst, const char* src, std::size_t n) {
  if (n >= 8 && n <= 16) {
    std::uint64_t a, b;
    std::memcpy(&a, src, 8);
    std::memcpy(&b, src + n - 8, 8);
    std::memcpy(dst, &a, 8);
    std::memcpy(dst + n - 8, &b, 8);
  } else if (n >= 4 && n < 8) {
    std::uint32_t a, b;
    std::memcpy(&a, src, 4);
    std::memcpy(&b, src + n - 4, 4);
    std::memcpy(dst, &a, 4);
    std::memcpy(dst + n - 4, &b, 4);
  } else if (n < 4) {
    for (std::size_t i = 0; i < n; ++i) dst[i] = src[i];
  } else {
    std::memcpy(dst, src, n);
  }
}

void CopyText(char* dst, std::size_t width, std::string_view v) {
  if (width == 0) return;  // no field is that narrow
  const std::size_t n = v.size() < width ? v.size() : width - 1;
  CopyBytes(dst, v.data(), n);
  dst[n] = '\0';
}

// ReadIntValue for the common value: up to 9 digits and nothing else.
inline int ReadInt(std::string_view v) {
  if (v.empty() || v.size() > 9) return ReadIntValue(v);
  int n = 0;
  for (char c : v) {
    const unsigned d = static_cast<unsigned>(static_cast<unsigned char>(c)) - '0';
    if (d > 9) return ReadIntValue(v);
    n = n * 10 + static_cast<int>(d);
  }
  return n;
}

void Store(const RecordField& f, void* base, std::string_view v) {
  char* p = static_cast<char*>(base);
  switch (f.kind) {
    case FieldKind::kInt: {
      int n = ReadInt(v);
      std::memcpy(p + f.offset, &n, sizeof n);
      break;
    }
    case FieldKind::kFlag: {
      int n = ReadFlagValue(v);
      std::memcpy(p + f.offset, &n, sizeof n);
      break;
    }
    case FieldKind::kText:
      CopyText(p + f.offset, f.width, v);
      break;
    case FieldKind::kZip:
      if (v.size() >= 1 && v.size() <= 3) {
        CopyText(p + f.offset, f.width, v);
      } else if (v.size() >= 4 && v.size() <= 6) {
        CopyText(p + f.offset, f.width, v.substr(0, 3));
        CopyText(p + f.offset2, f.width, v.substr(3));
      }
      break;
  }
}

struct RecordOps {
  RecordLayout layout;
  const TagIndex* index;
  void* (*create)();
  void* (*copy)(const void*);
  void (*destroy)(void*) noexcept;
  void* (*parse)(std::string_view body, bool& whole, void* spare);
  std::size_t (*rowCount)(const void*);
  const void* (*rowAt)(const void*, std::size_t);
  std::size_t (*rowBytes)(const void*);  // heap bytes of the rows; 0 for a single record
  void* (*husk)(void*);  // a new empty record holding the row storage of the given one
};

template <class T>
void* Create() {
  return new T;
}
template <class T>
void* Copy(const void* p) {
  return new T(*static_cast<const T*>(p));
}
template <class T>
void Destroy(void* p) noexcept {
  delete static_cast<T*>(p);
}
template <class T>
std::size_t RowCount(const void* p) {
  if constexpr (ListRecord<T>)
    return static_cast<const T*>(p)->rows.size();
  else
    return 0;
}
template <class T>
const void* RowAt(const void* p, std::size_t i) {
  if constexpr (ListRecord<T>)
    return &static_cast<const T*>(p)->rows[i];
  else
    return nullptr;
}

template <class T>
constexpr std::span<const RecordField> RowFields() {
  if constexpr (ListRecord<T>)
    return FieldsOf<typename T::RowType>::kList;
  else
    return {};
}

template <class T>
std::size_t RowBytes(const void* p) {
  if constexpr (ListRecord<T>)
    return static_cast<const T*>(p)->rows.capacity() * sizeof(typename T::RowType);
  else
    return 0;
}

template <class T>
void* Husk(void* p) {
  auto* husk = new T;
  if constexpr (ListRecord<T>) {
    husk->rows = std::move(static_cast<T*>(p)->rows);
    husk->rows.clear();
  }
  return husk;
}

template <class T>
constexpr bool FitsTagIndex() {
  constexpr std::span<const RecordField> header = FieldsOf<T>::kList;
  constexpr std::span<const RecordField> row = RowFields<T>();
  for (const RecordField& f : header)
    if (f.tag < 0 || f.tag >= kTagLimit) return false;
  for (const RecordField& f : row)
    if (f.tag < 0 || f.tag >= kTagLimit) return false;
  return header.size() < kRowSlot && row.size() < 256 - kRowSlot;
}

template <class T>
constexpr TagIndex kTagIndex = BuildTagIndex(FieldsOf<T>::kList, RowFields<T>());

// ---- The parse walk, one instance per record type --------------------------

// What the walk does with a tag: the field it fills, packed small so that a
// record type's actions sit in a cache line or two.
struct TagAction {
  std::uint32_t offset;
  std::uint32_t offset2;  // the second half of a zip code
  std::uint16_t width;
  FieldKind kind;
};

template <std::size_t N>
constexpr std::array<TagAction, N> ActionsOf(std::span<const RecordField> fields) {
  std::array<TagAction, N> a{};
  for (std::size_t i = 0; i < N; ++i)
    a[i] =
        TagAction{static_cast<std::uint32_t>(fields[i].offset),
                  static_cast<std::uint32_t>(fields[i].offset2), fields[i].width, fields[i].kind};
  return a;
}

template <class T>
constexpr auto kHeaderActions = ActionsOf<std::size(FieldsOf<T>::kList)>(FieldsOf<T>::kList);
template <class T>
constexpr auto kRowActions = ActionsOf<RowFields<T>().size()>(RowFields<T>());

// CopyText of a value that lies in a body ending at end. A short value is
// moved as one 16- or 32-byte block when both its field and the body have
// that many bytes from its start: the bytes past the terminating zero stay
// inside the field and are never read.
inline void StoreText(char* dst, std::size_t width, const char* v, std::size_t len,
                      const char* end) {
  if (width == 0) return;  // no field is that narrow
  const std::size_t n = len < width ? len : width - 1;
  const std::size_t room = static_cast<std::size_t>(end - v);
  // The width checks below are made at run time, for a field the compiler
  // may see as narrower in a record type without such fields: keep it from
  // reasoning about the object behind dst.
  asm("" : "+r"(dst));
  if (n < 16 && width >= 16 && room >= 16) {
    std::memcpy(dst, v, 16);
  } else if (n < 32 && width >= 32 && room >= 32) {
    std::memcpy(dst, v, 32);
  } else {
    CopyBytes(dst, v, n);
  }
  dst[n] = '\0';
}

inline void StoreValue(const TagAction& a, char* base, const char* v, std::size_t len,
                       const char* end) {
  switch (a.kind) {
    case FieldKind::kInt: {
      // Codes and counts are mostly one digit.
      const unsigned d =
          len == 1 ? static_cast<unsigned>(static_cast<unsigned char>(v[0])) - '0' : 10;
      const int n = d <= 9 ? static_cast<int>(d) : ReadInt(std::string_view(v, len));
      std::memcpy(base + a.offset, &n, sizeof n);
      break;
    }
    case FieldKind::kFlag: {
      const int n = len > 0 && v[0] == 'Y' ? 1 : 0;
      std::memcpy(base + a.offset, &n, sizeof n);
      break;
    }
    case FieldKind::kText:
      StoreText(base + a.offset, a.width, v, len, end);
      break;
    case FieldKind::kZip:
      if (len >= 1 && len <= 3) {
        CopyText(base + a.offset, a.width, std::string_view(v, len));
      } else if (len >= 4 && len <= 6) {
        CopyText(base + a.offset, a.width, std::string_view(v, 3));
        CopyText(base + a.offset2, a.width, std::string_view(v + 3, len - 3));
      }
      break;
  }
}

// Builds a T from body in one walk, the tag heads read in place. A tag that
// runs past the end stops the walk (whole = false); what came before it
// stays. A list record takes over the row storage of spare, a record of the
// same type that is no longer used.
template <class T>
void* Parse(std::string_view body, bool& whole, void* spare) {
  whole = true;
  auto record = std::make_unique<T>();
  char* const base = reinterpret_cast<char*>(record.get());
  constexpr const TagIndex& index = kTagIndex<T>;
  constexpr const auto& header = kHeaderActions<T>;
  [[maybe_unused]] constexpr const auto& row = kRowActions<T>;
  [[maybe_unused]] typename std::conditional_t<ListRecord<T>, T, int>* list = nullptr;
  [[maybe_unused]] char* current = nullptr;         // the newest row
  [[maybe_unused]] const char* firstRow = nullptr;  // where the first row's start tag begins
  [[maybe_unused]] bool reserved = false;
  if constexpr (ListRecord<T>) {
    list = record.get();
    if (spare) {
      list->rows = std::move(static_cast<T*>(spare)->rows);
      list->rows.clear();
    }
  }
  constexpr std::size_t kHead = kTagHeadLen;
  const char* p = body.data();
  const char* const end = p + body.size();
  while (p != end) {
    const std::size_t left = static_cast<std::size_t>(end - p);
    if (left < kHead) {
      whole = false;
      break;
    }
    unsigned code, len;
    ReadTagHead(p, left, code, len);
    if (left - kHead < len) {
      whole = false;
      break;
    }
    const char* const tag = p;
    const char* const v = p + kHead;
    p = v + len;
    const unsigned slot = index[code];
    if (slot == 0) continue;
    if (slot < kRowSlot) {
      StoreValue(header[slot - 1], base, v, len, end);
      continue;
    }
    if constexpr (ListRecord<T>) {
      if (slot == kRowSlot) {
        // When the second row starts, the first one's size gives the number
        // of rows to make room for; the vector still grows if the guess is
        // short.
        if (firstRow == nullptr) {
          firstRow = tag;
        } else if (!reserved) {
          const std::size_t rowBytes = static_cast<std::size_t>(tag - firstRow);
          list->rows.reserve(list->rows.size() + 1 +
                             static_cast<std::size_t>(end - tag) / rowBytes);
          reserved = true;
        }
        current = reinterpret_cast<char*>(&list->rows.emplace_back());
      } else if (current == nullptr) {
        continue;
      }
      StoreValue(row[slot - kRowSlot], current, v, len, end);
    }
  }
  return record.release();
}

template <class T>
constexpr RecordOps kOps{
    {FieldsOf<T>::kName, &typeid(T), FieldsOf<T>::kList, RowFields<T>()},
    &kTagIndex<T>,
    &Create<T>,
    &Copy<T>,
    &Destroy<T>,
    &Parse<T>,
    &RowCount<T>,
    &RowAt<T>,
    &RowBytes<T>,
    &Husk<T>,
};

#define ZAV_CHECK_TAGS(Type, FIELDS)                                    \
  static_assert(TagsDistinct(FieldsOf<Type>::kList, RowFields<Type>()), \
                #Type ": a tag fills more than one field");             \
  static_assert(FitsTagIndex<Type>(), #Type ": fields do not fit the tag index");
#define ZAV_CHECK_TAGS_LIST(Type, FIELDS, Row) ZAV_CHECK_TAGS(Type, FIELDS)
ZAV_RECORD_ROWS(ZAV_CHECK_TAGS)
ZAV_RECORD_TYPES(ZAV_CHECK_TAGS, ZAV_CHECK_TAGS_LIST)
#undef ZAV_CHECK_TAGS_LIST
#undef ZAV_CHECK_TAGS

// Operation codes run 0..499.
constexpr int kOpLimit = 500;

struct OpRecord {
  int op;
  const RecordOps* ops;
};

#define ZAV_OP_RECORD(op, Type) OpRecord{op, &kOps<Type>},
constexpr OpRecord kOpRecords[] = {ZAV_RECORD_OPS(ZAV_OP_RECORD)};
#undef ZAV_OP_RECORD

#define ZAV_OP_CODE(op, Type) op,
constexpr int kOpCodes[] = {ZAV_RECORD_OPS(ZAV_OP_CODE)};
#undef ZAV_OP_CODE

constexpr bool OpCodesValid() {
  for (std::size_t i = 0; i < std::size(kOpCodes); ++i) {
    if (kOpCodes[i] <= 0 || kOpCodes[i] >= kOpLimit || kOpCodes[i] == OP_HEARTBEAT) return false;
    for (std::size_t j = i + 1; j < std::size(kOpCodes); ++j)
      if (kOpCodes[i] == kOpCodes[j]) return false;
  }
  return true;
}
static_assert(OpCodesValid(), "every operation has one record, and OP_HEARTBEAT none");

constexpr std::array<const RecordOps*, kOpLimit> kByOp = [] {
  std::array<const RecordOps*, kOpLimit> a{};
  for (const OpRecord& r : kOpRecords) a[static_cast<std::size_t>(r.op)] = r.ops;
  return a;
}();

const RecordOps* OpsOf(int op) {
  if (op < 0 || op >= kOpLimit) return nullptr;
  return kByOp[static_cast<std::size_t>(op)];
}

const RecordField* FindField(std::span<const RecordField> fields, int tag) {
  for (const RecordField& f : fields)
    if (f.tag == tag) return &f;
  return nullptr;
}

void AppendText(std::string& out, const char* p, std::size_t width) {
  out += plat::QuoteText(plat::AnsiToUtf8(std::string_view(p, strnlen(p, width))));
}

void Describe(std::string& out, const std::string& prefix, std::span<const RecordField> fields,
              const void* base, bool (*hide)(int tag)) {
  const char* p = static_cast<const char*>(base);
  for (const RecordField& f : fields) {
    out += prefix;
    out += f.name;
    out += '=';
    if (hide && hide(f.tag)) {
      out += "??????????\n";
      continue;
    }
    switch (f.kind) {
      case FieldKind::kInt:
      case FieldKind::kFlag: {
        int n;
        std::memcpy(&n, p + f.offset, sizeof n);
        out += std::to_string(n);
        break;
      }
      case FieldKind::kText:
        AppendText(out, p + f.offset, f.width);
        break;
      case FieldKind::kZip:
        AppendText(out, p + f.offset, f.width);
        out += '\n';
        out += prefix;
        out += f.name2;
        out += '=';
        AppendText(out, p + f.offset2, f.width);
        break;
    }
    out += '\n';
  }
}

}  // namespace

// ---- The type-erased interface ---------------------------------------------

int ReadIntValue(std::string_view v) {
  constexpr long long kMagnitudeLimit = 2147483648LL;  // -INT_MIN
  std::size_t i = 0;
  while (i < v.size() && (v[i] == ' ' || (v[i] >= '\t' && v[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < v.size() && (v[i] == '+' || v[i] == '-')) negative = v[i++] == '-';
  long long n = 0;
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i)
    if (n < kMagnitudeLimit) n = n * 10 + (v[i] - '0');
  if (negative) return n >= kMagnitudeLimit ? INT_MIN : static_cast<int>(-n);
  return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

int ReadFlagValue(std::string_view v) { return !v.empty() && v[0] == 'Y' ? 1 : 0; }

const RecordLayout* FindRecordLayout(int op) {
  const RecordOps* ops = OpsOf(op);
  return ops ? &ops->layout : nullptr;
}

void FreeRecord(int op, void* record) noexcept {
  if (const RecordOps* ops = OpsOf(op); ops && record) ops->destroy(record);
}

bool HasResponseParser(int op) { return op == OP_HEARTBEAT || OpsOf(op) != nullptr; }

RecordPtr ParseResponse(int op, std::string_view body) {
  bool whole = true;
  return ParseResponse(op, body, whole);
}

RecordPtr ParseResponse(int op, std::string_view body, bool& whole) {
  whole = true;
  const RecordOps* ops = OpsOf(op);
  if (!ops) return RecordPtr(nullptr, RecordDeleter{op});
  return RecordPtr(ops->parse(body, whole, nullptr), RecordDeleter{op});
}

RecordPtr ParseResponse(int op, std::string_view body, bool& whole, RecordPtr& spare) {
  whole = true;
  const RecordOps* ops = OpsOf(op);
  if (!ops) return RecordPtr(nullptr, RecordDeleter{op});
  void* reuse = spare && OpsOf(spare.get_deleter().op) == ops ? spare.get() : nullptr;
  RecordPtr record(ops->parse(body, whole, reuse), RecordDeleter{op});
  if (reuse) spare.reset();
  return record;
}

void RetireRecord(RecordPtr& record, RecordPtr& spare, std::size_t maxBytes) {
  const int op = record.get_deleter().op;
  const RecordOps* ops = OpsOf(op);
  if (ops && record) {
    const std::size_t bytes = ops->rowBytes(record.get());
    if (bytes > 0 && bytes <= maxBytes) {
      spare.reset();
      spare = RecordPtr(ops->husk(record.get()), RecordDeleter{op});
    }
  }
  record.reset();
}

std::vector<TextCut> FindTextCuts(int op, std::string_view body) {
  std::vector<TextCut> cuts;
  const RecordOps* ops = OpsOf(op);
  if (!ops) return cuts;
  std::span<const RecordField> header = ops->layout.header;
  std::span<const RecordField> row = ops->layout.row;
  int rows = 0;
  auto check = [&](const RecordField& f, int inRow, std::string_view v) {
    if (f.kind == FieldKind::kText && f.width > 0 && v.size() >= f.width)
      cuts.push_back({f.tag, f.name, inRow, v.size(), static_cast<std::size_t>(f.width) - 1});
  };
  ForEachTag(body, [&](const Tag& tag) {
    if (!row.empty()) {
      if (tag.code == row.front().tag) {
        check(row.front(), ++rows, tag.value);
        return;
      }
      if (const RecordField* f = FindField(row, tag.code)) {
        if (rows > 0) check(*f, rows, tag.value);
        return;
      }
    }
    if (const RecordField* f = FindField(header, tag.code)) check(*f, 0, tag.value);
  });
  return cuts;
}

RecordPtr CopyRecord(int op, const void* record) {
  const RecordOps* ops = OpsOf(op);
  if (!ops || !record) return RecordPtr(nullptr, RecordDeleter{op});
  return RecordPtr(ops->copy(record), RecordDeleter{op});
}

std::size_t RecordRowCount(int op, const void* record) {
  const RecordOps* ops = OpsOf(op);
  return ops && record ? ops->rowCount(record) : 0;
}

bool SetRecordField(int op, void* record, int tag, std::string_view value) {
  const RecordOps* ops = OpsOf(op);
  if (!ops || !record) return false;
  const RecordField* f = FindField(ops->layout.header, tag);
  if (!f) return false;
  Store(*f, record, value);
  return true;
}

std::string DescribeRecord(int op, const void* record, bool (*hide)(int tag)) {
  const RecordOps* ops = OpsOf(op);
  std::string out;
  if (!ops || !record) return out;
  Describe(out, std::string(), ops->layout.header, record, hide);
  std::size_t rows = ops->rowCount(record);
  for (std::size_t i = 0; i < rows; ++i)
    Describe(out, "row[" + std::to_string(i + 1) + "].", ops->layout.row, ops->rowAt(record, i),
             hide);
  return out;
}

int ParseResultOnly(std::string_view body, char* text, std::size_t cap) {
  int result = -1;
  ForEachTag(body, [&](const Tag& t) {
    if (t.code == TAG_RESULT) {
      result = ReadIntValue(t.value);
    } else if (text && cap > 0) {
      // "처리되지 않은 TAG." in CP949.
      std::snprintf(
          text, cap,
          "\xC3\xB3\xB8\xAE\xB5\xC7\xC1\xF6 \xBE\xCA\xC0\xBA TAG. nTagCode=%d, szTagValue=%.*s",
          t.code, static_cast<int>(t.value.size()), t.value.data());
    }
  });
  return result;
}

}  // namespace vonaril
