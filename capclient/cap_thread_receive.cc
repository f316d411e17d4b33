// The receive thread of a logged-in session: documents from the server to
// the host, disconnection, keep-alive.
#include <chrono>
#include <string>

#include "capclient/cap_document.h"
#include "capclient/cap_thread.h"
#include "capclient/received_notice.h"
#include "platform/base/clock.h"
#include "platform/base/fault_env.h"
#include "platform/net/readiness.h"
#include "platform/net/socket_error.h"
#include "platform/net/socket_options.h"

namespace drovel {

unsigned CapSeconds() {
  using namespace std::chrono;
  const auto now = floor<seconds>(plat::WallNow());
  const auto day = floor<days>(now);
  const unsigned mday = static_cast<unsigned>(year_month_day(day).day());
  const hh_mm_ss<seconds> time(now - day);
  return static_cast<unsigned>(((mday * 24 + time.hours().count()) * 60 + time.minutes().count()) *
                                   60 +
                               time.seconds().count());
}

int CCapThread::StartReceiving() {
  if (!HasSocket()) {
    Notice(NoticeText::kConnectFirst, {args_.userId});
    return -1;
  }
  if (UserUid().empty()) {
    Notice(NoticeText::kLoginFirst, {args_.userId});
    return -2;
  }
  if (receiver_.joinable()) return 1;
  receiving_.store(true);
  try {
    plat::env::BeforeThreadStart();
    receiver_ = std::thread([this] { ReceiveLoop(); });
  } catch (const std::system_error& e) {
    receiving_.store(false);
    Notice(NoticeText::kCreateEvent,
           {args_.userId, std::to_string(plat::net::WsaFromErrno(e.code().value()))});
    return -2;
  }
  return 1;
}

void CCapThread::ReceiveLoop() {
  // The worker opened the socket before starting this thread and closes it
  // only after joining it; this thread may close it itself (under both
  // locks) on its way out.
  const int fd = sock_.fd();
  char buf[4096];
  auto forward = [&](std::string_view document) {
    if (!target_.hwnd || target_.eventMsg == 0) return;
    PostNotice(target_, NoticeKind::kEvent, ReceivedNoticeText(args_.userId, document));
  };
  while (receiving_.load()) {
    const auto ready =
        plat::net::WaitReadable(fd, std::chrono::milliseconds(settings_.receiveWaitMs), nullptr);
    if (closing_.load() || stop_.load()) return;
    if (ready == plat::net::WaitResult::kTimeout) {
      SendKeepAlive();
      continue;
    }
    if (ready == plat::net::WaitResult::kError) {
      Notice(NoticeText::kWaitFailed, {args_.userId, std::to_string(plat::net::LastSocketError())});
      ResetFromReceiver(NoticeText::kDisconnecting, true);
      return;
    }
    // The socket is readable: the receive returns at once (its time-out
    // bounds a readiness that went stale).
    int err = 0;
    const int n = sock_.Recv(buf, sizeof buf, &err);
    if (n > 0) {
      splitter_.Feed(std::string_view(buf, static_cast<std::size_t>(n)), forward);
      continue;
    }
    if (closing_.load() || stop_.load()) return;
    if (n == 0) {
      ResetFromReceiver(NoticeText::kServerClosed, true);
      return;
    }
    if (plat::net::IsTimeout(err)) {
      Notice(NoticeText::kWouldBlock, {args_.userId});
      continue;
    }
    Notice(NoticeText::kReceiveError, {args_.userId, std::to_string(err)});
    ResetFromReceiver(NoticeText::kServerClosed, false);
    return;
  }
}

void CCapThread::ResetFromReceiver(NoticeText notice, bool withText) {
  if (closing_.exchange(true) || stop_.load()) return;  // the worker is closing: end silently
  receiving_.store(false);
  // Closed before the host hears of it: a command handed over in answer to
  // the notice finds the session without a connection, and is never sent
  // into the socket that is going.
  CloseAndForget();
  if (target_.hwnd && target_.errorMsg != 0) {
    if (withText)
      PostNotice(target_, NoticeKind::kError, FormatNotice(notice, {}));
    else
      PostEmptyNotice(target_);
  }
  closing_.store(false);
}

void CCapThread::SendKeepAlive() {
  if (CapSeconds() - lastSend_.load() < 60) return;
  const std::string uid = UserUid();
  if (auto doc = BuildDocument(CapCommand::kServerStatusRequest, {uid})) SendDocument(*doc);
}

}  // namespace drovel
