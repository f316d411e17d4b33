/*
 * Keeps the record lists of finished requests and hands them out one cell at a time as VARIANTs.
 * Put copies an array of packed records into rows of numbers and ANSI texts, files them under a
 * new key and returns that key. Read takes the key, a row and a column name, and uses the store's
 * column table to choose the field and its conversion. A list stays until Erase, Clear or a reused
 * key replaces it. One mutex guards the keys and entries of all stores.
 */
#include "automation/result_store.h"

#include <cstring>
#include <string_view>

#include "platform/base/codepage.h"
#include "protocol/result_codes.h"

namespace vonaril {
namespace {

using K = ColumnKind;

// A column is a name, a conversion, the index of the record field it reads and, for bPermitCID, a
// second field that decides the result. bUseCarrier reads no field, hence -1.
constexpr Column kPhoneList[] = {
    {"nPhoneCode", K::kInt, 0},     {"szPhoneName", K::kText, 1},
    {"szPhone", K::kText, 2},       {"szPriceCode", K::kPriceCode, 3},
    {"nFreeSMSCnt", K::kInt, 4},    {"bInternationalCall", K::kBool, 5},
    {"bUseCarrier", K::kFalse, -1}, {"bPermitCID", K::kPermitCid, 6, 3},
};
constexpr Column kBlocking[] = {{"szBlockingPhone", K::kText, 0}, {"szBlockingMemo", K::kText, 1}};
constexpr Column kBlockingDeleted[] = {{"szBlockingPhone", K::kText, 0}};
constexpr Column kCallLog[] = {
    {"szCallTime", K::kText, 0},    {"szCallDirect", K::kCallDirect, 1},
    {"szCallerPhone", K::kText, 2}, {"szCalleePhone", K::kText, 3},
    {"nCallResult", K::kInt, 4},
};
// Field 3 of the record has no column, so bRead takes field 4.
constexpr Column kVBoxList[] = {
    {"szCallTime", K::kText, 0},
    {"szCallerPhone", K::kText, 1},
    {"nPlayTime", K::kInt, 2},
    {"bRead", K::kBool, 4},
};
constexpr Column kVBoxDeleted[] = {{"szCallTime", K::kText, 0}};
constexpr Column kSmsSend[] = {{"nSMSID", K::kInt, 0}, {"szCalleePhone", K::kText, 1}};
constexpr Column kSmsSendBox[] = {
    {"nSMSID", K::kInt, 0},    {"szSendTime", K::kText, 1},         {"szCalleePhone", K::kText, 2},
    {"szSMSMsg", K::kText, 3}, {"szSendResult", K::kSendResult, 4},
};
// The number comes before the time in this record, the reverse of the send box, so the indexes 2
// and 1 are intended.
constexpr Column kSmsReserveBox[] = {
    {"nSMSID", K::kInt, 0},
    {"szReserveTime", K::kText, 2},
    {"szCalleePhone", K::kText, 1},
    {"szSMSMsg", K::kText, 3},
};
constexpr Column kSmsRecvBox[] = {
    {"nSMSID", K::kInt, 0},
    {"szRecvTime", K::kText, 1},
    {"szReplyPhone", K::kText, 2},
    {"szSMSMsg", K::kText, 3},
};
constexpr Column kSmsIdOnly[] = {{"nSMSID", K::kInt, 0}};
constexpr Column kSmsReserveDeleted[] = {{"nSMSID", K::kInt, 0}, {"szCalleePhone", K::kText, 1}};
// Columns need not follow field order: bSendTry reads field 7 and szReserveTime field 6.
constexpr Column kVoiceMsgList[] = {
    {"nVoiceMsgID", K::kInt, 0}, {"nVoiceMsgType", K::kInt, 1},  {"szTitle", K::kText, 2},
    {"szSendTime", K::kText, 3}, {"bRead", K::kBool, 4},         {"bReserve", K::kBool, 5},
    {"bSendTry", K::kBool, 7},   {"szReserveTime", K::kText, 6}, {"szUpdateTime", K::kText, 8},
};
constexpr Column kVoiceMsgDeleted[] = {{"nVoiceMsgID", K::kInt, 0}};

using R = RecordId;
// Indexed directly by StoreId, so the rows must stay in the order of that enumeration. Several
// stores may share a record type and differ only in the columns they show.
const StoreDesc kStores[kStoreCount] = {
    {"GetData_PhoneList", R::RES_OP_USERPOS_LIST_Sub, kPhoneList},
    {"GetData_CallConfBlockingList", R::RES_OP_CALLCONFIG_BARRPHONE_ADD, kBlocking},
    {"GetData_CallConfBlocking", R::RES_OP_CALLCONFIG_BARRPHONE_ADD, kBlocking},
    {"GetData_CallConfBlockingDelete", R::RES_OP_CALLCONFIG_BARRPHONE_ADD, kBlockingDeleted},
    {"GetData_OfflineCallLogList", R::RES_OP_CALLLOG_LIST_Sub, kCallLog},
    {"GetData_VBoxList", R::RES_OP_VMS_LIST_Sub, kVBoxList},
    {"GetData_VBoxDelete", R::RES_OP_VMS_DEL, kVBoxDeleted},
    {"GetData_SMSSend", R::RES_OP_CLICKTOSMS_BULK_SEND_Sub, kSmsSend},
    {"GetData_SMSSendBoxList", R::RES_OP_CLICKTOSMS_SENDSMS_PAGE_LIST_Sub, kSmsSendBox},
    {"GetData_SMSRecvBoxList", R::RES_OP_CLICKTOSMS_RECVSMS_PAGE_LIST_Sub, kSmsRecvBox},
    {"GetData_SMSReserveBoxList", R::RES_OP_CLICKTOSMS_RESERVESMS_PAGE_LIST_Sub, kSmsReserveBox},
    {"GetData_SMSSendBoxDelete", R::RES_OP_CLICKTOSMS_SENDSMS_DEL, kSmsIdOnly},
    {"GetData_SMSRecvBoxDelete", R::RES_OP_CLICKTOSMS_RECVSMS_DEL, kSmsIdOnly},
    {"GetData_SMSReserveBoxDelete", R::RES_OP_CLICKTOSMS_RESERVESMS_DEL, kSmsReserveDeleted},
    {"GetData_VoiceMsgList", R::RES_OP_VOICEMSG_LIST_Sub, kVoiceMsgList},
    {"GetData_VoiceMsgDelete", R::RES_OP_VOICEMSG_DEL, kVoiceMsgDeleted},
};

// The longest prefix of text within width bytes that does not split a
// double-byte character.
std::string CutToWidth(std::string text, std::size_t width) {
  // A width of 0 means no limit.
  if (width == 0 || text.size() <= width) return text;
  std::size_t end = 0;
  // Advances by whole characters. With width 5 and three double-byte characters, end goes 0, 2, 4
  // and stops because 6 exceeds 5, leaving 4 bytes.
  while (end < width) {
    std::size_t step = plat::IsDBCSLeadByte(static_cast<unsigned char>(text[end])) ? 2 : 1;
    if (end + step > width) break;
    end += step;
  }
  text.resize(end);
  return text;
}

// The setters overwrite out without clearing it, so it must not hold a value that still needs
// freeing.
void SetInt(VARIANT* out, long v) {
  out->vt = VT_I4;
  out->lVal = static_cast<LONG>(v);
}
void SetBool(VARIANT* out, int v) {
  out->vt = VT_BOOL;
  // Keeps the low 16 bits unchanged instead of normalising: -1 stays -1, 1 stays 1 and 0x10000
  // becomes 0.
  out->boolVal = static_cast<VARIANT_BOOL>(static_cast<std::uint16_t>(v & 0xFFFF));
}
void SetText(VARIANT* out, std::string_view ansi) {
  std::u16string wide = plat::AnsiToWide(ansi);
  // The length is passed explicitly, so the text need not end at its first null character. The new
  // BSTR belongs to whoever owns out; if allocation fails, out carries E_OUTOFMEMORY instead.
  BSTR b = SysAllocStringLen(plat::com::OleText(wide.data()), static_cast<UINT>(wide.size()));
  if (!b) {
    out->vt = VT_ERROR;
    out->scode = E_OUTOFMEMORY;
    return;
  }
  out->vt = VT_BSTR;
  out->bstrVal = b;
}
// Marks a value without a name. It differs from SetText with an empty string, which allocates a
// BSTR of length 0.
void SetNullText(VARIANT* out) {
  out->vt = VT_BSTR;
  out->bstrVal = nullptr;
}

// Exact, case-sensitive comparison; a null column matches nothing. Checking the length first keeps
// the loop inside both strings.
bool NameIs(BSTR column, const char* name) {
  if (!column) return false;
  std::size_t n = std::strlen(name);
  if (SysStringLen(column) != n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (column[i] != static_cast<char16_t>(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

}  // namespace

const StoreDesc& DescribeStore(StoreId store) { return kStores[store]; }

// records must point to count structures laid out as the store's record type describes. A null
// pointer or a count of 0 or less still files an empty list and returns a key for it.
int ResultStores::Put(StoreId store, const void* records, long count) {
  const AutoRecordType& type = RecordTypeOf(kStores[store].record);
  std::vector<Row> rows;
  if (records && count > 0) {
    rows.reserve(static_cast<std::size_t>(count));
    const auto* base = static_cast<const unsigned char*>(records);
    for (long i = 0; i < count; ++i) {
      const unsigned char* rec = base + static_cast<std::size_t>(i) * type.size;
      // One cell per field, indexed like the field list, which is what the column tables refer to.
      // An integer field fills number, any other field fills text.
      Row row(type.fields.size());
      for (std::size_t f = 0; f < type.fields.size(); ++f) {
        const AutoRecordField& field = type.fields[f];
        if (field.kind == AutoFieldKind::kInt) {
          LONG v;
          std::memcpy(&v, rec + field.offset, sizeof v);
          row[f].number = v;
        } else {
          BSTR b;
          std::memcpy(&b, rec + field.offset, sizeof b);
          std::u16string_view w = plat::com::U16View(b, SysStringLen(b));
          // The cut follows the conversion because the width counts ANSI bytes, not UTF-16 units.
          // The cell holds its own copy of the text.
          row[f].text = CutToWidth(plat::WideToAnsi(w), field.width);
        }
      }
      rows.push_back(std::move(row));
    }
  }
  // The rows are converted before the lock is taken, so other callers wait only while the finished
  // list is filed.
  std::lock_guard lock(mu_);
  Store& s = stores_[store];
  // Keys run up to kMaxDataKey and then start again at 1. A list still filed under a reused key is
  // replaced by the new one.
  s.counter = s.counter + 1 > kMaxDataKey ? 1 : s.counter + 1;
  s.entries[s.counter] = std::move(rows);
  return s.counter;
}

void ResultStores::Erase(StoreId store, int key) {
  // Declared outside the locked block so that the rows are freed after the mutex is released.
  std::vector<Row> doomed;
  {
    std::lock_guard lock(mu_);
    auto& entries = stores_[store].entries;
    auto it = entries.find(key);
    if (it == entries.end()) return;
    doomed = std::move(it->second);
    entries.erase(it);
  }
}

bool ResultStores::HasEntry(StoreId store, int key) const {
  std::lock_guard lock(mu_);
  return stores_[store].entries.count(key) != 0;
}

void ResultStores::Clear() {
  std::lock_guard lock(mu_);
  // The counters are kept, so the next Put continues the numbering instead of handing out the same
  // keys from 1 again.
  for (Store& s : stores_) s.entries.clear();
}

// Checks run in the order key, row, column, and the first failure decides the answer. Failures are
// reported as VT_I4 codes in out, even for text columns.
void ResultStores::Read(StoreId store, long key, long row, BSTR column, VARIANT* out) const {
  const StoreDesc& desc = kStores[store];
  // Held to the end, because rows, r and the texts passed to SetText refer to storage that Erase
  // or Put could free.
  std::lock_guard lock(mu_);
  const auto& entries = stores_[store].entries;
  auto it = entries.find(static_cast<int>(key));
  if (it == entries.end()) return SetInt(out, kDataNoEntry);
  const std::vector<Row>& rows = it->second;
  if (row >= static_cast<long>(rows.size())) return SetInt(out, kDataBadRow);
  // A negative row yields the integer 0 before the column name is looked at, so an unknown column
  // goes unreported here.
  if (row < 0) return SetInt(out, 0);
  const Column* col = nullptr;
  for (const Column& c : desc.columns)
    if (NameIs(column, c.name)) {
      col = &c;
      break;
    }
  if (!col) return SetInt(out, kDataBadColumn);
  const Row& r = rows[static_cast<std::size_t>(row)];
  auto num = [&](int f) { return r[static_cast<std::size_t>(f)].number; };
  switch (col->kind) {
    case K::kInt:
      return SetInt(out, num(col->field));
    case K::kText:
      return SetText(out, r[static_cast<std::size_t>(col->field)].text);
    case K::kBool:
      return SetBool(out, num(col->field));
    case K::kFalse:
      return SetBool(out, 0);
    case K::kPriceCode: {
      static constexpr const char* kNames[] = {"", "FREE", "BASI", "SMS"};
      int code = num(col->field);
      // Code 2 gives "BASI"; 0, 4 or a negative code gives an empty text, not a null one.
      return SetText(out, code >= 1 && code <= 3 ? kNames[code] : "");
    }
    case K::kPermitCid:
      // In the phone list aux is field 3, the price code. Code 2 returns field 6 as a VT_BOOL,
      // while code 1 returns 0 as a VT_I4, so the type of the result varies too.
      if (num(col->aux) > 1) return SetBool(out, num(col->field));
      return SetInt(out, 0);
    case K::kCallDirect: {
      int d = num(col->field);
      if (d == 0) return SetText(out, "SEND");
      if (d == 1) return SetText(out, "RECV");
      // Any direction other than 0 or 1 is a null text.
      return SetNullText(out);
    }
    case K::kSendResult: {
      static constexpr const char* kNames[] = {"FAIL", "SUCC", "PROG"};
      int v = num(col->field);
      if (v >= 0 && v <= 2) return SetText(out, kNames[v]);
      return SetNullText(out);
    }
  }
  // Reached only for a column kind without a case above, since each case returns.
  SetInt(out, kDataNoValue);
}

}  // namespace vonaril
