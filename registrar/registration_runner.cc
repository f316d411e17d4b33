#include "registrar/registration_runner.h"

#include <QSocketNotifier>
#include <algorithm>
#include <chrono>
#include <cstdint>

namespace pelmark {

CRegistrationRunner::CRegistrationRunner(QObject* parent, int limitMs)
    : QObject(parent), limitMs_(limitMs) {}

CRegistrationRunner::~CRegistrationRunner() {
  silent_ = true;
  // One limit for everything still to do, not one per command: a tool still
  // running when it is up is ended with its whole process group, and the
  // commands after it are not started.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs_);
  while (child_.running()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (!child_.Wait(static_cast<int>(std::max<std::int64_t>(left.count(), 0)))) {
      child_.Kill();
      child_.Wait(-1);
      queue_.clear();
    }
    Collected();  // starts the next one
  }
}

void CRegistrationRunner::Enqueue(const RegistrationCommand& command) {
  queue_.push_back(command);
  if (!child_.running()) StartNext();
}

void CRegistrationRunner::StartNext() {
  while (!child_.running() && !queue_.empty()) {
    current_ = std::move(queue_.front());
    queue_.pop_front();
    if (current_.argv.empty() || current_.argv[0].empty()) {
      Report({current_, Outcome::kNotStarted, 0, "설정 없음"});
      continue;
    }
    if (int err = child_.Start(current_.argv, current_.workingFolder); err != 0) {
      Report({current_, Outcome::kNotStarted, 0, StartErrorText(err)});
      continue;
    }
    watch_ = new QSocketNotifier(child_.exitFd(), QSocketNotifier::Read, this);
    connect(watch_, &QSocketNotifier::activated, this, &CRegistrationRunner::OnChildEnded);
  }
  if (IsIdle() && !silent_) emit Idle();
}

void CRegistrationRunner::Report(const CommandResult& result) {
  if (!silent_) emit Done(result);
}

void CRegistrationRunner::OnChildEnded() {
  if (child_.TryReap()) Collected();
}

void CRegistrationRunner::Collected() {
  // The notifier watched a descriptor that is closed now; it goes first.
  if (watch_) {
    watch_->setEnabled(false);
    watch_->deleteLater();
    watch_ = nullptr;
  }
  const int status = child_.exitStatus();
  if (status == 0) {
    Report({current_, Outcome::kRegistered, 0, {}});
  } else {
    Report({current_, Outcome::kFailed, status, {}});
  }
  StartNext();
}

}  // namespace pelmark
