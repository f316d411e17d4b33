// The three SMS boxes of the server (sent, reserved, received) as one table:
// the members that list and delete them, their staging lists, operations and
// callback entries. Constant data; internal to features/.
#pragma once

#include <span>
#include <string_view>

#include "features/feature_api.h"

namespace vonaril {

enum SmsBox : int { kSmsSentBox, kSmsReserveBox, kSmsRecvBox };

struct SmsBoxDef {
  SmsBox box;
  const char* listMember;    // SMS_*Box_List
  const char* addMember;     // SMS_*Box_Delete_Add
  const char* deleteMember;  // SMS_*Box_Delete
  StagingList staging;
  int listOp, deleteOp;
  MemberId listEntry, deleteEntry;  // _Event_SMS_*Box_List / _Delete
};

std::span<const SmsBoxDef> SmsBoxes();
const SmsBoxDef* FindSmsBoxByMember(std::string_view member);
const SmsBoxDef* FindSmsBoxByStaging(StagingList list);
const SmsBoxDef* FindSmsBoxByOp(int op);  // list or delete operation

// At most this many staged deletions per box.
inline constexpr int kSmsMaxDeletes = 100;
// Items per page of a box list.
inline constexpr int kSmsMaxPageItems = 100;

}  // namespace vonaril
