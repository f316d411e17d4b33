/*
 * Runs a virtual handler on an owned thread and feeds it numbered commands through a queue.
 * StartWorker prepares the state and launches Routine, which applies the stored priority, calls
 * ThreadHandler and publishes its result; StopWorker queues the stop command and waits for that
 * result. The mutex mu_ guards the queue and state, and one condition variable wakes both command
 * waiters and stop waiters, so each wait checks its own predicate. Ending and joining are
 * separate: alive_ turns false inside Routine, while the std::thread stays joinable until Join or
 * the next start.
 */
#include "capclient/worker_thread.h"

#include <chrono>
#include <map>
#include <memory>

#include "capclient/thread_priority.h"
#include "platform/base/fault_env.h"

namespace drovel {

namespace {

constexpr int kStillActive = 259;
constexpr char kAlreadyStarted[] = "Thread is already started!";

struct NamedLock {
  std::mutex mu;
  int count = 0;
};

// The library-wide list of named locks. The list exists while any name is
// registered, so nothing of it is left once every worker has ended (as at
// unload, after the session manager has joined them all).
std::mutex g_namesMu;
std::map<std::string, std::shared_ptr<NamedLock>>* g_names = nullptr;

// Counts one registration per started worker: two workers of one name give count 2, the first
// Unregister leaves 1, and the second removes the entry and, if no other name is left, the whole
// list.
std::shared_ptr<NamedLock> Register(const std::string& name) {
  std::lock_guard lock(g_namesMu);
  if (!g_names) g_names = new std::map<std::string, std::shared_ptr<NamedLock>>;
  auto& entry = (*g_names)[name];
  if (!entry) entry = std::make_shared<NamedLock>();
  ++entry->count;
  return entry;
}

void Unregister(const std::string& name) {
  std::lock_guard lock(g_namesMu);
  if (!g_names) return;
  auto it = g_names->find(name);
  if (it != g_names->end() && --it->second->count <= 0) g_names->erase(it);
  if (g_names->empty()) {
    delete g_names;
    g_names = nullptr;
  }
}

std::atomic<int> g_failStarts{0};

}  // namespace

CThread::CThread(std::string syncName, bool namedLocking, bool commandsEnabled)
    : syncName_(std::move(syncName)),
      namedLocking_(namedLocking),
      commandsEnabled_(commandsEnabled) {}

CThread::~CThread() {
  // The owner should have stopped and joined; never leave a thread running
  // on a destroyed object.
  if (thread_.joinable()) {
    PostCommand(kCommandStop);
    Join();
  }
}

void CThread::FailNextStartsForTest(int n) { g_failStarts.store(n); }

void CThread::StartWorker() {
  std::unique_lock lock(mu_);
  if (alive_.load()) throw CThreadException(CThreadException::kAlreadyStarted, kAlreadyStarted);
  // A handler that returned leaves thread_ joinable, and assigning a new std::thread over a
  // joinable one would call std::terminate, so the old one is moved out and joined first.
  if (thread_.joinable()) {
    std::thread old = std::move(thread_);
    lock.unlock();
    old.join();
    lock.lock();
  }
  queue_.clear();
  status_ = 1;
  exitCode_ = kStillActive;
  tid_ = 0;
  priorityApplied_ = false;
  if (g_failStarts.load() > 0 && g_failStarts.fetch_sub(1) > 0)
    throw CThreadException(CThreadException::kCreate, "Resource temporarily unavailable");
  if (namedLocking_) named_ = Register(syncName_);
  if (commandsEnabled_) queue_.push_back(kCommandStart);
  alive_.store(true);
  try {
    plat::env::BeforeThreadStart();
    // mu_ is still held here, so Routine blocks at its first lock until status_ is set and the
    // start is complete.
    thread_ = std::thread([this] { Routine(); });
  } catch (const std::system_error& e) {
    alive_.store(false);
    queue_.clear();
    exitCode_ = -2;
    if (namedLocking_) Unregister(syncName_);
    throw CThreadException(CThreadException::kCreate, e.code().message());
  }
  status_ = 0;
}

void CThread::Routine() {
  workerId_.store(std::this_thread::get_id());
  {
    std::lock_guard lock(mu_);
    tid_ = CurrentNativeThreadId();
    ApplyPriorityLocked();
  }
  const int result = ThreadHandler();
  if (namedLocking_) Unregister(syncName_);
  std::lock_guard lock(mu_);
  exitCode_ = result;
  status_ = 1;
  queue_.clear();
  // Cleared last, under mu_: whoever sees the worker ended while holding the lock also finds
  // exitCode_ set and the name unregistered.
  alive_.store(false);
  cv_.notify_all();
}

int CThread::StopWorker(int* exitCode, int polls) {
  std::unique_lock lock(mu_);
  if (!alive_.load()) {
    if (exitCode) *exitCode = exitCode_;
    return 1;
  }
  if (commandsEnabled_ && (queue_.empty() || queue_.back() != kCommandStop)) {
    queue_.push_back(kCommandStop);
    cv_.notify_all();
  }
  if (OnWorker()) {
    if (exitCode) *exitCode = kStillActive;
    return 0;  // the caller is the worker itself: it ends at its next wait
  }
  auto ended = [&] { return !alive_.load(); };
  if (polls < 0) {
    cv_.wait(lock, ended);
  } else {
    cv_.wait_for(lock, std::chrono::milliseconds(100) * polls, ended);
  }
  if (exitCode) *exitCode = alive_.load() ? kStillActive : exitCode_;
  return alive_.load() ? 0 : 1;
}

void CThread::Join() {
  std::thread t;
  {
    std::lock_guard lock(mu_);
    if (!thread_.joinable() || OnWorker()) return;
    // Moved out under the lock but joined without it, because Routine needs mu_ to finish.
    t = std::move(thread_);
  }
  t.join();
}

bool CThread::PostCommand(unsigned command) {
  if (!commandsEnabled_) return false;
  std::lock_guard lock(mu_);
  // Just the last entry is compared, so 5, 5 becomes one command while 5, 6, 5 stays three.
  if (command == kCommandNone || (!queue_.empty() && queue_.back() == command)) return true;
  queue_.push_back(command);
  cv_.notify_all();
  return true;
}

void CThread::PushFrontCommand(unsigned command) {
  std::lock_guard lock(mu_);
  // No wake-up is needed: the worker itself calls this, and its next WaitForCommand checks the
  // queue before blocking.
  queue_.push_front(command);
}

unsigned CThread::WaitForCommand(int timeoutMs) {
  if (!commandsEnabled_) return kCommandNone;
  std::unique_lock lock(mu_);
  auto ready = [&] { return !queue_.empty(); };
  if (timeoutMs < 0)
    cv_.wait(lock, ready);
  else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
    return kCommandTimeout;
  const unsigned c = queue_.front();
  queue_.pop_front();
  return c;
}

void CThread::SetRunning() {
  std::lock_guard lock(mu_);
  status_ = 2;
}

void CThread::SetPriority(int priority) {
  std::lock_guard lock(mu_);
  priority_ = priority;
  priorityApplied_ = false;
  ApplyPriorityLocked();
}

void CThread::ApplyPriorityLocked() {
  // Without a thread id yet, the priority is merely stored; Routine applies it once it has set
  // tid_.
  if (tid_ == 0 || priorityApplied_) return;
  if (priority_ == THREAD_PRIORITY_IDLE) SetIdlePriority(tid_);
  priorityApplied_ = true;
}

void CThread::Lock() {
  if (named_) static_cast<NamedLock*>(named_.get())->mu.lock();
}

void CThread::Unlock() {
  if (named_) static_cast<NamedLock*>(named_.get())->mu.unlock();
}

}  // namespace drovel
