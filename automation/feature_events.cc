/*
 * Turns plain event values into one IDispatch call on a callback entry. Two tables drive it: the
 * interface's member list gives the parameter types, and kListEntries, built at compile time,
 * tells which entries take rows and of which record. RaiseFeatureEvent consults both first, then
 * fills one VARIANT per parameter while RecordArray lays out the rows. VARIANTs and records hold
 * bare pointers to memory owned by locals of that function, so those locals have to live until
 * Invoke returns.
 */
#include "automation/feature_events.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/com/bstr.h"

namespace vonaril {
namespace {

struct ListEntryDesc {
  MemberId id;
  RecordId record;
};

// The pointer is stripped before the const: a pointer to a const record becomes the const record,
// then the plain one. In the other order the const would stay and RecordIdOf would be asked for a
// const type.
template <class P>
constexpr RecordId RecordOfPointer() {
  return RecordIdOf<std::remove_cv_t<std::remove_pointer_t<P>>>::value;
}

// The other member kinds expand to nothing, so the shared list leaves one row here per list entry.
constexpr ListEntryDesc kListEntries[] = {
#define ZAV_SESSION(...)
#define ZAV_FEATURE(...)
#define ZAV_CLEAR(...)
#define ZAV_ACCESSOR(...)
#define ZAV_ADDCNT(...)
#define ZAV_ENTRY(...)
#define ZAV_CUSTOM_ENTRY(...)
#define ZAV_LIST_ENTRY(name, id, event, store, params) {id, RecordOfPointer<ZAV_RECTYPE(params)>()},
#include "features/zav_adi_members.def"
#undef ZAV_SESSION
#undef ZAV_FEATURE
#undef ZAV_CLEAR
#undef ZAV_ACCESSOR
#undef ZAV_ADDCNT
#undef ZAV_ENTRY
#undef ZAV_CUSTOM_ENTRY
#undef ZAV_LIST_ENTRY
};

const plat::com::DispMember* FindMember(MemberId id) {
  for (const plat::com::DispMember& m : IZavAdiInterface().members)
    if (m.id == id) return &m;
  return nullptr;
}

bool Fail(std::string* why, std::string text) {
  if (why) *why = std::move(text);
  return false;
}

// The record array of a list entry. Owns the records' strings.
class RecordArray {
 public:
  // No rows is a success that leaves storage_ empty, which makes data() null. After a failure the
  // array may be partly filled and must not be passed on.
  bool Build(const AutoRecordType& type, const std::vector<EventRow>& rows, std::string* why) {
    if (rows.empty()) return true;
    // Rounds the byte count up to whole 8-byte words: three records of 12 bytes need 36 bytes, and
    // (36 + 7) / 8 gives 5 words.
    const std::size_t words = (type.size * rows.size() + 7) / 8;
    storage_.assign(words, 0);
    auto* base = reinterpret_cast<unsigned char*>(storage_.data());
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const EventRow& row = rows[r];
      if (row.size() != type.fields.size())
        return Fail(why, "row " + std::to_string(r) + " has " + std::to_string(row.size()) +
                             " values, " + type.name + " has " +
                             std::to_string(type.fields.size()) + " fields");
      unsigned char* rec = base + r * type.size;
      for (std::size_t f = 0; f < row.size(); ++f) {
        const AutoRecordField& field = type.fields[f];
        const bool text = field.kind == AutoFieldKind::kText;
        if (row[f].isText != text)
          return Fail(why, std::string("field ") + field.name + " of " + type.name + " takes a " +
                               (text ? "text" : "number"));
        if (text) {
          // The record gets only the BSTR pointer; texts_ keeps the string, so a record is valid
          // no longer than this object.
          BSTR b = texts_.emplace_back(plat::AnsiToWide(row[f].text)).get();
          std::memcpy(rec + field.offset, &b, sizeof b);
        } else {
          const LONG n = row[f].number;
          std::memcpy(rec + field.offset, &n, sizeof n);
        }
      }
    }
    return true;
  }
  const void* data() const { return storage_.empty() ? nullptr : storage_.data(); }

 private:
  std::vector<std::uint64_t> storage_;  // aligned for every field type
  std::vector<plat::com::BStr> texts_;
};

}  // namespace

std::optional<RecordId> ListEntryRecord(MemberId entry) {
  for (const ListEntryDesc& d : kListEntries)
    if (d.id == entry) return d.record;
  return std::nullopt;
}

bool RaiseFeatureEvent(IDispatch* target, const std::string& password, const FeatureEvent& event,
                       std::string* why) {
  const plat::com::DispMember* m = FindMember(event.entry);
  // The first parameter has to be a BSTR because the password is put there without a further
  // check.
  if (!m || m->params.empty() || m->params[0].vt != VT_BSTR)
    return Fail(why, "no callback entry with dispatch ID " + std::to_string(event.entry));
  const std::optional<RecordId> record = ListEntryRecord(event.entry);
  if (!record && !event.rows.empty()) return Fail(why, std::string(m->name) + " takes no rows");

  // Owns the strings that the VARIANTs point to. The VARIANTs are never cleared, so each string is
  // freed once, by its owner here.
  std::vector<plat::com::BStr> texts;
  texts.reserve(m->params.size());
  RecordArray records;
  std::vector<VARIANT> in;  // in parameter order; reversed into DISPPARAMS below
  in.reserve(m->params.size());
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = texts.emplace_back(plat::AnsiToWide(password)).get();
  in.push_back(v);
  // Counts the values used, apart from the parameter index, since a VT_I8 parameter takes the rows
  // and no value. With password, VT_I4, VT_I8, VT_BSTR, the parameters 1 and 3 take args[0] and
  // args[1].
  std::size_t next = 0;
  for (std::size_t i = 1; i < m->params.size(); ++i) {
    const plat::com::DispParam& p = m->params[i];
    VariantInit(&v);
    if (p.vt == VT_I8) {
      if (!record || !records.Build(RecordTypeOf(*record), event.rows, why)) return false;
      v.vt = VT_I8;
      v.llVal = static_cast<LONGLONG>(reinterpret_cast<std::intptr_t>(records.data()));
      in.push_back(v);
      continue;
    }
    if (next >= event.args.size())
      return Fail(why, std::string(m->name) + ": too few values, missing " + p.name);
    const EventValue& a = event.args[next++];
    if (p.vt == VT_BSTR) {
      if (!a.isText) return Fail(why, std::string(m->name) + ": " + p.name + " takes a text");
      v.vt = VT_BSTR;
      v.bstrVal = texts.emplace_back(plat::AnsiToWide(a.text)).get();
    } else if (p.vt == VT_I4) {
      if (a.isText) return Fail(why, std::string(m->name) + ": " + p.name + " takes a number");
      v.vt = VT_I4;
      v.lVal = a.number;
    } else {
      return Fail(why, std::string(m->name) + ": parameter " + p.name + " cannot be raised");
    }
    in.push_back(v);
  }
  if (next != event.args.size()) return Fail(why, std::string(m->name) + ": too many values");

  // IDispatch expects the arguments last first, so the password ends up at the highest index.
  std::vector<VARIANT> reversed(in.rbegin(), in.rend());
  DISPPARAMS dp{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  // Success means only that the call did not fail: an entry whose EntryScope is refused also
  // returns S_OK, without raising its event.
  const HRESULT hr =
      target->Invoke(m->id, IID_NULL, 0, DISPATCH_METHOD, &dp, nullptr, nullptr, nullptr);
  if (FAILED(hr)) return Fail(why, std::string(m->name) + ": Invoke failed");
  return true;
}

}  // namespace vonaril
