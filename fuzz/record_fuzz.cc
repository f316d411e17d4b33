// Every operation's record parser over arbitrary bodies. The first byte picks
// the operation; the second picks raw bytes or generated tag framing (codes
// biased to the operation's own tags, odd lengths, digit / flag / long values,
// a last tag that may run past the end). The body sits in an exact-size heap
// buffer so that any read beyond it is caught. Each record is parsed, checked
// (every text zero-terminated within its width), copied, described, patched
// and freed.
//
// Seeds (fuzz/seeds/record_fuzz): one per operation with a record, named by
// it: byte 0 its place in Ops(), byte 1 raw, then a wire body with every tag
// of the record (numbers, flags, Hangul texts) and, for lists, three rows,
// the last with texts one byte over their fields.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "protocol/codes.h"
#include "protocol/record.h"

namespace {

using namespace vonaril;

const std::vector<int>& Ops() {
  static const std::vector<int> ops = [] {
    std::vector<int> v{OP_HEARTBEAT, 5, 13};  // no record: must yield none
    for (int op = 0; op < 500; ++op)
      if (FindRecordLayout(op)) v.push_back(op);
    return v;
  }();
  return ops;
}

struct Input {
  const uint8_t* p;
  size_t n;
  uint8_t Byte() {
    if (!n) return 0;
    --n;
    return *p++;
  }
};

void CheckTexts(std::span<const RecordField> fields, const void* base) {
  const char* p = static_cast<const char*>(base);
  for (const RecordField& f : fields) {
    if (f.kind == FieldKind::kText || f.kind == FieldKind::kZip) {
      if (!std::memchr(p + f.offset, 0, f.width)) std::abort();
      if (f.kind == FieldKind::kZip && !std::memchr(p + f.offset2, 0, f.width)) std::abort();
    }
  }
}

std::string Framed(Input& in, const RecordLayout* layout) {
  std::string body;
  while (in.n > 0 && body.size() < 20000) {
    int code;
    uint8_t pick = in.Byte();
    if (layout && pick < 200) {
      const auto& fields = (pick & 1) && !layout->row.empty() ? layout->row : layout->header;
      code = fields[in.Byte() % fields.size()].tag;
    } else {
      code = (in.Byte() << 8 | in.Byte()) % 1000;
    }
    std::string value;
    uint8_t form = in.Byte();
    size_t len = in.Byte();
    switch (form % 6) {
      case 0:
        value.assign(len, '9');
        break;  // long digits: clamping
      case 1:
        value = (form & 8) ? "Y" : "y";
        break;
      case 2:
        value.assign(len * 4 % 1000, 'x');
        break;  // longer than any field
      default:
        for (size_t i = 0; i < len && in.n; ++i) value += static_cast<char>(in.Byte());
    }
    char head[8];
    std::snprintf(head, sizeof head, "%03d%03zu", code, value.size());
    body += head;
    body += value;
  }
  // Sometimes the last tag claims more bytes than remain.
  if (!body.empty() && (body.size() & 3) == 0) body.resize(body.size() - 1);
  return body;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  const std::vector<int>& ops = Ops();
  const int op = ops[in.Byte() % ops.size()];
  const RecordLayout* layout = FindRecordLayout(op);
  const bool framed = in.Byte() & 1;
  std::string text =
      framed ? Framed(in, layout) : std::string(reinterpret_cast<const char*>(in.p), in.n);

  std::unique_ptr<char[]> exact(new char[text.size()]);
  std::memcpy(exact.get(), text.data(), text.size());
  const std::string_view body(exact.get(), text.size());

  RecordPtr record = ParseResponse(op, body);
  if (!layout) {
    if (record) std::abort();
    return 0;
  }
  if (!record) std::abort();
  CheckTexts(layout->header, record.get());
  const size_t rows = RecordRowCount(op, record.get());

  RecordPtr copy = CopyRecord(op, record.get());
  const std::string described = DescribeRecord(op, record.get());
  if (DescribeRecord(op, copy.get()) != described) std::abort();
  if (RecordRowCount(op, copy.get()) != rows) std::abort();

  // Patch the copy with the body's first tag value; the original must not move.
  const RecordField& f = layout->header[size % layout->header.size()];
  SetRecordField(op, copy.get(), f.tag, body.substr(0, body.size() % 1200));
  CheckTexts(layout->header, copy.get());
  if (DescribeRecord(op, record.get()) != described) std::abort();

  // The generic parser's text, once written, ends within its buffer.
  char small[16];
  std::memset(small, 'Z', sizeof small);
  ParseResultOnly(body, small, sizeof small);
  if (small[0] != 'Z' && !std::memchr(small, 0, sizeof small)) std::abort();
  return 0;
}
