#include "features/sms_boxes.h"

#include "protocol/codes.h"

namespace vonaril {
namespace {

constexpr SmsBoxDef kBoxes[] = {
    {kSmsSentBox, "SMS_SendBox_List", "SMS_SendBox_Delete_Add", "SMS_SendBox_Delete",
     kListSmsSendBoxDelete, OP_CLICKTOSMS_SENDSMS_PAGE_LIST, OP_CLICKTOSMS_SENDSMS_DEL, 0x223,
     0x226},
    {kSmsReserveBox, "SMS_ReserveBox_List", "SMS_ReserveBox_Delete_Add", "SMS_ReserveBox_Delete",
     kListSmsReserveBoxDelete, OP_CLICKTOSMS_RESERVESMS_PAGE_LIST, OP_CLICKTOSMS_RESERVESMS_DEL,
     0x224, 0x227},
    {kSmsRecvBox, "SMS_RecvBox_List", "SMS_RecvBox_Delete_Add", "SMS_RecvBox_Delete",
     kListSmsRecvBoxDelete, OP_CLICKTOSMS_RECVSMS_PAGE_LIST, OP_CLICKTOSMS_RECVSMS_DEL, 0x225,
     0x228},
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
