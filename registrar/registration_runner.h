// Runs registration commands one after another.
//
// The class registry is one file; two tools writing it at the same moment
// would serialise on its lock at best, so the runner never starts a command
// before the previous one has ended. Each command is a child process started
// with its argument vector (never through a shell), in its working folder,
// with input and output on the null device, and the caller's environment.
// Before a start the tool is checked: no location, no such file or a file
// that cannot be executed gives Outcome::kNotStarted without a process.
//
// The runner and its processes belong to the thread that created it (the
// window's thread) and are driven by that thread's event loop: Enqueue returns
// at once, and Done is emitted from the event loop, once per command and in
// the order they were enqueued (a command that cannot start reports from
// inside Enqueue). Idle is emitted whenever the queue runs empty.
//
// The destructor runs whatever is still queued to its end, blocking, and
// emits nothing while it does: registration the user asked for is not lost
// because the window closed early. A tool that takes longer than
// kCommandLimitMs there is killed.
#pragma once

#include <QObject>
#include <deque>

#include "registrar/registration_outcome.h"

class QProcess;

namespace pelmark {

class CRegistrationRunner : public QObject {
  Q_OBJECT

 public:
  static constexpr int kCommandLimitMs = 30000;

  explicit CRegistrationRunner(QObject* parent = nullptr);
  ~CRegistrationRunner() override;

  void Enqueue(const RegistrationCommand& command);
  // No command running or waiting.
  bool IsIdle() const { return running_ == nullptr && queue_.empty(); }

 signals:
  void Done(const pelmark::CommandResult& result);
  void Idle();

 private:
  void StartNext();
  void Report(const CommandResult& result);
  void OnFinished(QProcess* process, int exitCode, bool crashed);
  void OnFailedToStart(QProcess* process);

  std::deque<RegistrationCommand> queue_;
  QProcess* running_ = nullptr;  // owned (child of this); null when none runs
  RegistrationCommand current_;
  bool silent_ = false;  // set by the destructor
};

}  // namespace pelmark
