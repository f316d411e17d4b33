// Runs registration commands one after another.
//
// The class registry is one file that every registration rewrites, so the
// runner never starts a command before the previous one has ended. Each
// command is a child process started with its argument vector (never through
// a shell), in its working folder, with input and output on the null device
// (see plat::ui::ChildProcess). A command whose tool has no location, does
// not exist or cannot be executed gives Outcome::kNotStarted.
//
// The runner belongs to the thread that created it (the window's thread) and
// is driven by that thread's event loop, which watches the running child's
// end: Enqueue returns at once; Done is emitted once per command, in the order
// they were enqueued (a command that cannot start reports from inside
// Enqueue); Idle whenever the queue has run empty.
//
// The destructor runs whatever is still queued to its end, blocking and
// emitting nothing, so that registration is not lost because the window was
// closed early, within limitMs (kCommandLimitMs unless given) for all of it: a tool still running
// then is killed with its whole process group, and what is left is dropped.
#pragma once

#include <QObject>
#include <deque>

#include "platform/ui/child_process.h"
#include "registrar/registration_outcome.h"

class QSocketNotifier;

namespace pelmark {

class CRegistrationRunner : public QObject {
  Q_OBJECT

 public:
  static constexpr int kCommandLimitMs = 30000;

  explicit CRegistrationRunner(QObject* parent = nullptr, int limitMs = kCommandLimitMs);
  ~CRegistrationRunner() override;

  void Enqueue(const RegistrationCommand& command);
  // No command running or waiting.
  bool IsIdle() const { return !child_.running() && queue_.empty(); }

 signals:
  void Done(const pelmark::CommandResult& result);
  void Idle();

 private:
  void StartNext();
  void Report(const CommandResult& result);
  void OnChildEnded();
  void Collected();

  std::deque<RegistrationCommand> queue_;
  plat::ui::ChildProcess child_;
  RegistrationCommand current_;       // the command child_ runs
  QSocketNotifier* watch_ = nullptr;  // child_'s end; owned (child of this)
  bool silent_ = false;               // set by the destructor
  int limitMs_;
};

}  // namespace pelmark
