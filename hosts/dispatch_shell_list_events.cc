/*
 * Holds a constant table that ties a list event to the accessor and columns the shell uses to read
 * its rows, plus a lookup by event name. The table's spans point at the static arrays above it, so
 * entries stay valid for the whole run of the program.
 */
#include "hosts/dispatch_shell_list_events.h"

#include <strings.h>

#include <string>

namespace zavsh {
namespace {

// Column names are passed to the accessor exactly as spelled here and also label the printed
// cells, so a changed spelling alters both. Their order is the print order.
constexpr const char* kPhoneList[] = {"nPhoneCode",  "szPhoneName", "szPhone",
                                      "szPriceCode", "nFreeSMSCnt", "bInternationalCall",
                                      "bUseCarrier", "bPermitCID"};
// Shared by the blocking list event and the event for a single blocking entry; a change affects
// both.
constexpr const char* kBlocking[] = {"szBlockingPhone", "szBlockingMemo"};
constexpr const char* kBlockingDelete[] = {"szBlockingPhone"};
constexpr const char* kOfflineCallLog[] = {"szCallTime", "szCallDirect", "szCallerPhone",
                                           "szCalleePhone", "nCallResult"};
constexpr const char* kVBoxList[] = {"szCallTime", "szCallerPhone", "nPlayTime", "bRead"};
constexpr const char* kVBoxDelete[] = {"szCallTime"};
constexpr const char* kSmsSend[] = {"nSMSID", "szCalleePhone"};
constexpr const char* kSmsSendBox[] = {"nSMSID", "szSendTime", "szCalleePhone", "szSMSMsg",
                                       "szSendResult"};
constexpr const char* kSmsRecvBox[] = {"nSMSID", "szRecvTime", "szReplyPhone", "szSMSMsg"};
constexpr const char* kSmsReserveBox[] = {"nSMSID", "szReserveTime", "szCalleePhone", "szSMSMsg"};
// Shared by the deletion events of the send and receive boxes. Deleting from the reserve box also
// reports a callee, so it has its own array.
constexpr const char* kSmsId[] = {"nSMSID"};
constexpr const char* kSmsReserveDelete[] = {"nSMSID", "szCalleePhone"};
constexpr const char* kVoiceMsgList[] = {"nVoiceMsgID", "nVoiceMsgType", "szTitle",
                                         "szSendTime",  "bRead",         "bReserve",
                                         "bSendTry",    "szReserveTime", "szUpdateTime"};
constexpr const char* kVoiceMsgDelete[] = {"nVoiceMsgID"};

// Accessor names repeat the event name with GetData_ in place of Event, except for EventLogin,
// which reads GetData_PhoneList. An event with rows but no entry here prints "rows unread". The
// test file checks the number of entries, so adding one means updating it there.
constexpr ListEvent kListEvents[] = {
    {"EventLogin", "GetData_PhoneList", kPhoneList},
    {"EventCallConfBlockingList", "GetData_CallConfBlockingList", kBlocking},
    {"EventCallConfBlocking", "GetData_CallConfBlocking", kBlocking},
    {"EventCallConfBlockingDelete", "GetData_CallConfBlockingDelete", kBlockingDelete},
    {"EventOfflineCallLogList", "GetData_OfflineCallLogList", kOfflineCallLog},
    {"EventVBoxList", "GetData_VBoxList", kVBoxList},
    {"EventVBoxDelete", "GetData_VBoxDelete", kVBoxDelete},
    {"EventSMSSend", "GetData_SMSSend", kSmsSend},
    {"EventSMSSendBoxList", "GetData_SMSSendBoxList", kSmsSendBox},
    {"EventSMSRecvBoxList", "GetData_SMSRecvBoxList", kSmsRecvBox},
    {"EventSMSReserveBoxList", "GetData_SMSReserveBoxList", kSmsReserveBox},
    {"EventSMSSendBoxDelete", "GetData_SMSSendBoxDelete", kSmsId},
    {"EventSMSRecvBoxDelete", "GetData_SMSRecvBoxDelete", kSmsId},
    {"EventSMSReserveBoxDelete", "GetData_SMSReserveBoxDelete", kSmsReserveDelete},
    {"EventVoiceMsgList", "GetData_VoiceMsgList", kVoiceMsgList},
    {"EventVoiceMsgDelete", "GetData_VoiceMsgDelete", kVoiceMsgDelete},
};

}  // namespace

std::span<const ListEvent> ListEvents() { return kListEvents; }

const ListEvent* FindListEvent(std::string_view eventName) {
  // strcasecmp needs a terminating NUL, which a string_view does not promise, hence the copy.
  const std::string name(eventName);
  for (const ListEvent& e : kListEvents)
    if (strcasecmp(e.event, name.c_str()) == 0) return &e;
  return nullptr;
}

}  // namespace zavsh
