// Call actions: the pending command carried out as a callAction document.
#include <string>

#include "capclient/cap_document.h"
#include "capclient/cap_thread.h"
#include "platform/net/socket_error.h"

namespace drovel {

// The Winsock numbers by their names (the system's own on Windows).
using namespace plat::net;

int CCapThread::CallActionStep(const TakenAction& action) {
  if (!HasSocket()) {
    Notice(NoticeText::kConnectFirst, {args_.userId});
    return -1;
  }
  const std::string uid = UserUid();
  if (uid.empty()) {
    Notice(NoticeText::kLoginFirst, {args_.userId});
    return -2;
  }
  const auto doc = action.hasArgument ? BuildDocument(action.command, {uid, action.argument})
                                      : BuildDocument(action.command, {uid});
  if (!doc) {
    // A number or call id too long for a document is refused as a send that
    // could not be made; nothing is cut.
    Notice(NoticeText::kSendError, {args_.userId, std::to_string(WSAEMSGSIZE)});
    return -3;
  }
  std::string reply;
  return ExchangeDocument(*doc, reply, kReplyCapacity, 1) < 0 ? -3 : 1;
}

}  // namespace drovel
