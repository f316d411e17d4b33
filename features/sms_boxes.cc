#include "features/sms_boxes.h"

#include "features/member_ids.h"
#include "protocol/codes.h"

namespace vonaril {
namespace {

constexpr SmsBoxDef kBoxes[] = {
    {kSmsSentBox, "SMS_SendBox_List", "SMS_SendBox_Delete_Add", "SMS_SendBox_Delete",
     kListSmsSendBoxDelete, OP_CLICKTOSMS_SENDSMS_PAGE_LIST, OP_CLICKTOSMS_SENDSMS_DEL,
     member_ids::_Event_SMS_SendBox_List, member_ids::_Event_SMS_SendBox_Delete},
    {kSmsReserveBox, "SMS_ReserveBox_List", "SMS_ReserveBox_Delete_Add", "SMS_ReserveBox_Delete",
     kListSmsReserveBoxDelete, OP_CLICKTOSMS_RESERVESMS_PAGE_LIST, OP_CLICKTOSMS_RESERVESMS_DEL,
     member_ids::_Event_SMS_ReserveBox_List, member_ids::_Event_SMS_ReserveBox_Delete},
    {kSmsRecvBox, "SMS_RecvBox_List", "SMS_RecvBox_Delete_Add", "SMS_RecvBox_Delete",
     kListSmsRecvBoxDelete, OP_CLICKTOSMS_RECVSMS_PAGE_LIST, OP_CLICKTOSMS_RECVSMS_DEL,
     member_ids::_Event_SMS_RecvBox_List, member_ids::_Event_SMS_RecvBox_Delete},
};

}  // namespace

std::span<const SmsBoxDef> SmsBoxes() { return kBoxes; }

const SmsBoxDef* FindSmsBoxByMember(std::string_view member) {
  for (const SmsBoxDef& b : kBoxes)
    if (member == b.listMember || member == b.addMember || member == b.deleteMember) return &b;
  return nullptr;
}

const SmsBoxDef* FindSmsBoxByStaging(StagingList list) {
  for (const SmsBoxDef& b : kBoxes)
    if (b.staging == list) return &b;
  return nullptr;
}

const SmsBoxDef* FindSmsBoxByOp(int op) {
  for (const SmsBoxDef& b : kBoxes)
    if (b.listOp == op || b.deleteOp == op) return &b;
  return nullptr;
}

}  // namespace vonaril
