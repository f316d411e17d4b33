#include "capclient/cap_thread.h"

#include <string>

namespace drovel {

CCapThread::CCapThread(CapLoginArgs args, CapSettings settings, CSessionManager* manager)
    : CThread("CCapThread", /*namedLocking=*/true, /*commandsEnabled=*/true),
      args_(std::move(args)),
      settings_(std::move(settings)),
      target_{args_.hwnd, args_.eventMsg, args_.errorMsg},
      manager_(manager) {}

CCapThread::~CCapThread() {
  RequestStop();
  Join();
  // A worker that never ran leaves nothing; one that did has joined the
  // receive thread in DoLogout. This covers a worker that did not get there.
  if (receiver_.joinable()) {
    {
      std::lock_guard lock(fdMu_);
      sock_.Shutdown();
    }
    receiver_.join();
  }
}

void CCapThread::SetPendingCommand(std::string text) {
  {
    std::lock_guard lock(commandMu_);
    pending_ = std::move(text);
  }
  // The worker sleeps until it is told: it takes the command at once. Two
  // hand-overs before it wakes are one wake-up, and only the second text is
  // carried out.
  PostCommand(kCommandWake);
}

void CCapThread::RequestStop() {
  {
    std::lock_guard lock(stopMu_);
    stop_.store(true);
  }
  {
    std::lock_guard lock(fdMu_);
    sock_.Shutdown();
  }
  PostCommand(kCommandStop);
}

int CCapThread::ThreadHandler() {
  DoLogin();
  for (;;) {
    switch (WaitForCommand(-1)) {
      case kCommandWake:
        ProcessCommand();
        break;
      case kCommandStart:
        PushFrontCommand(kCommandRun);
        break;
      case kCommandRun:
        SetRunning();
        ProcessCommand();
        break;
      case kCommandStop:
        DoLogout();
        return 0;
      default:
        break;
    }
  }
}

void CCapThread::ProcessCommand() {
  if (stop_.load()) return;
  std::optional<TakenAction> action;
  {
    std::lock_guard lock(commandMu_);
    action = TakeAction(pending_);
  }
  if (action) CallActionStep(*action);
}

void CCapThread::DoLogout() {
  ResetConnection();
  Notice(NoticeText::kUserText, {args_.userId, ValueText(NoticeValue::kLogoutOk)});
}

void CCapThread::Notice(NoticeText id, std::initializer_list<std::string_view> values) {
  PostNotice(target_, KindOf(id), FormatNotice(id, values));
}

void CCapThread::PostLoginOk() {
  std::lock_guard lock(stopMu_);
  if (!stop_.load())
    Notice(NoticeText::kUserText, {args_.userId, ValueText(NoticeValue::kLoginOk)});
}

bool CCapThread::HasSocket() {
  std::lock_guard lock(fdMu_);
  return sock_.IsOpen();
}

std::string CCapThread::UserUid() {
  std::lock_guard lock(stateMu_);
  return userUid_;
}

void CCapThread::CloseAndForget() {
  {
    std::lock_guard send(sendMu_);
    std::lock_guard fd(fdMu_);
    sock_.Close();
  }
  {
    std::lock_guard lock(stateMu_);
    userUid_.clear();
    registeredId_.clear();
  }
  splitter_.Clear();
}

}  // namespace drovel
