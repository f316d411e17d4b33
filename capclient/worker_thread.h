// CThread: a worker thread with a command queue, an activity status and named
// locks shared between objects of the same synchronisation name.
//
// Ownership: the object owns its thread. Whoever owns the object ends the
// thread (StopWorker asks, Join waits) before destroying it; the destructor
// asks and joins if that was not done. A thread is never killed: StopWorker's
// bounded wait only bounds how long the caller blocks, the thread itself is
// always joined later.
//
// Commands: PostCommand appends a number (one equal to the last queued one,
// or 0, is dropped) and wakes WaitForCommand, which the thread's handler
// calls; a time-out yields kCommandTimeout (a negative one waits without
// limit). StartWorker queues kCommandStart,
// StopWorker kCommandStop.
//
// Threads: StartWorker, StopWorker, Join and SetPriority are for the owner's
// threads (not the worker itself, except StopWorker which then only queues);
// PostCommand and IsAlive from any thread; WaitForCommand and
// PushFrontCommand from the worker. Lock/Unlock enter and leave the mutex that
// every object of the same synchronisation name shares (nothing happens
// without named locking).
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/base/wintypes.h"

namespace drovel {

inline constexpr unsigned kCommandNone = 0;
inline constexpr unsigned kCommandTimeout = 1;
inline constexpr unsigned kCommandStart = 2;
inline constexpr unsigned kCommandRun = 3;
// The owner handed the worker something to do (CCapThread: a pending command).
inline constexpr unsigned kCommandWake = 4;
inline constexpr unsigned kCommandStop = 7;

#ifndef _WIN32
// The Windows priority values SetPriority takes (the system's headers give
// them on Windows).
inline constexpr int THREAD_PRIORITY_IDLE = -15;
inline constexpr int THREAD_PRIORITY_NORMAL = 0;
#endif

class CThreadException : public std::exception {
 public:
  enum Kind { kCreate = 1, kAlreadyStarted = 2, kTerminate = 3, kEvent = 4, kQueue = 5 };
  CThreadException(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  Kind kind() const { return kind_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  Kind kind_;
  std::string message_;
};

class CThread {
 public:
  CThread(std::string syncName, bool namedLocking, bool commandsEnabled);
  virtual ~CThread();
  CThread(const CThread&) = delete;
  CThread& operator=(const CThread&) = delete;

  // Starts the thread (joining a previous one that has ended); throws
  // kAlreadyStarted while it runs, kCreate when it cannot be created.
  void StartWorker();
  // Queues the stop command and waits up to polls x 100 ms (-1: no limit) for
  // the handler to return: 1 when it has, 0 when it still runs. exitCode gets
  // the handler's result (259 while it runs).
  int StopWorker(int* exitCode, int polls);
  // Waits for the thread to end and joins it; harmless when none runs.
  void Join();
  bool IsAlive() const { return alive_.load(); }
  bool OnWorker() const { return std::this_thread::get_id() == workerId_.load(); }

  bool PostCommand(unsigned command);
  void PushFrontCommand(unsigned command);
  unsigned WaitForCommand(int timeoutMs);

  // A Windows priority value; THREAD_PRIORITY_IDLE makes the thread the
  // lowest of the process (nice 19), others leave it as it is.
  void SetPriority(int priority);

  void Lock();
  void Unlock();

  // Testing: the next n StartWorker calls fail as if thread creation failed.
  static void FailNextStartsForTest(int n);

 protected:
  virtual int ThreadHandler() = 0;

 private:
  void Routine();
  void ApplyPriorityLocked();

  const std::string syncName_;
  const bool namedLocking_;
  const bool commandsEnabled_;

  std::mutex mu_;  // guards the fields below
  std::condition_variable cv_;
  std::deque<unsigned> queue_;
  std::thread thread_;
  int exitCode_ = -2;
  int status_ = 1;  // 1 not started, 0 started, 2 running
  int priority_ = THREAD_PRIORITY_NORMAL;
  long tid_ = 0;
  bool priorityApplied_ = false;
  std::atomic<bool> alive_{false};
  std::atomic<std::thread::id> workerId_{};
  std::shared_ptr<void> named_;  // the named-lock entry while registered

 protected:
  // Activity status 2: the handler's command loop runs.
  void SetRunning();
};

}  // namespace drovel
