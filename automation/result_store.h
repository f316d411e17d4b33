// The sixteen result stores of the phone-manager object: the rows of a list
// event, kept under a data key while the event is being raised, and the
// GetData_* cell lookup.
//
// A list callback entry (on a worker thread) Puts the rows, raises its event
// and Erases the key on the host's thread before that thread is back in its
// message loop; the host reads cells (on its own thread) meanwhile.
// Every operation takes the stores' one lock, so the two threads may meet.
// Keys of a store run 1..10000 and then start at 1 again; the counters never
// reset while the object lives.
#pragma once

#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "automation/zav_adi.h"

namespace vonaril {

inline constexpr int kMaxDataKey = 10000;

// How a column's value is made from the stored fields of a row.
enum class ColumnKind : unsigned char {
  kInt,         // the integer field
  kText,        // the text field
  kBool,        // VT_BOOL holding the low 16 bits of the integer field
  kPriceCode,   // "FREE" / "BASI" / "SMS" for 1 / 2 / 3, else ""
  kPermitCid,   // kBool of `field` when the price code (field `aux`) is over 1, else integer 0
  kFalse,       // VT_BOOL false (a flag the records do not carry)
  kCallDirect,  // "SEND" / "RECV" for 0 / 1, else a null BSTR
  kSendResult,  // "FAIL" / "SUCC" / "PROG" for 0 / 1 / 2, else a null BSTR
};

struct Column {
  const char* name;
  ColumnKind kind;
  int field;
  int aux = -1;
};

struct StoreDesc {
  const char* accessor;
  RecordId record;
  std::span<const Column> columns;
};

const StoreDesc& DescribeStore(StoreId store);

class ResultStores {
 public:
  // Copies `count` records (of the store's record type) into a new entry
  // under the store's next key and returns the key. A count below 1, or no
  // records, gives an entry without rows.
  int Put(StoreId store, const void* records, long count);
  void Erase(StoreId store, int key);
  // Steps 3 to 6 of a GetData_* lookup: -9901, -9902, 0 for a negative row,
  // -9903, or the cell. *out is overwritten (it must hold nothing to free).
  void Read(StoreId store, long key, long row, BSTR column, VARIANT* out) const;
  bool HasEntry(StoreId store, int key) const;
  void Clear();

 private:
  struct Cell {
    int number = 0;
    std::string text;
  };
  using Row = std::vector<Cell>;
  struct Store {
    int counter = 0;
    std::map<int, std::vector<Row>> entries;
  };

  mutable std::mutex mu_;
  std::array<Store, kStoreCount> stores_;
};

}  // namespace vonaril
