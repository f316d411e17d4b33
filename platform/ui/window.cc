/*
 * Keeps a table from handles to message queues, guarded by one mutex. Posting appends to a
 * window's queue and wakes its waiters; reading takes the first message that passes the filter. A
 * text's ownership moves from the poster into the queue and then into a slot of the reading
 * thread, which frees it at that thread's next taking call. Readers hold a shared_ptr to the
 * window, so one that is destroyed while they wait stays in memory until they have seen its flag.
 * The C functions at the end forward to the same code.
 */
#include "platform/ui/window.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace plat::ui {

namespace {

// A queued message and, for PostTextMessage, the text its lParam points at.
struct Posted {
  MSG msg;
  // Moving the pointer leaves the characters where they are, so the address in lParam stays valid
  // from queue to reader.
  std::unique_ptr<char[]> text;
};

// Guarded by Table::mu, also when reached through a shared_ptr after the table entry has gone.
struct Window {
  std::deque<Posted> queue;
  std::size_t dropped = 0;
  bool destroyed = false;
  std::condition_variable cv;
};

// One lock for the table and every queue: posts and reads are short, and a
// reader waiting on a window's condition needs the same lock as the poster.
struct Table {
  std::mutex mu;
  std::unordered_map<std::uintptr_t, std::shared_ptr<Window>> windows;
  // Starts at 1 so that no window gets the null handle.
  std::uintptr_t next = 1;
};

Table& T() {
  static Table* t = new Table;  // reachable until exit; posters may outlive statics
  return *t;
}

// A handle is a number in pointer form; it is looked up, not dereferenced.
std::uintptr_t Id(HWND h) { return reinterpret_cast<std::uintptr_t>(h); }

// The caller holds t.mu. The shared_ptr returned keeps the window alive past its removal from the
// table.
std::shared_ptr<Window> Find(Table& t, HWND h) {
  auto it = t.windows.find(Id(h));
  return it == t.windows.end() ? nullptr : it->second;
}

// Both ends are inclusive. Just the pair 0, 0 means no filter: 0, 5 is a real range, and 5, 0
// matches nothing.
bool Matches(const MSG& m, UINT lo, UINT hi) {
  return (lo == 0 && hi == 0) || (m.message >= lo && m.message <= hi);
}

// Under t.mu: the first matching message, or end.
std::deque<Posted>::iterator FirstMatch(Window& w, UINT lo, UINT hi) {
  // Messages passed over keep their place for a later read with another filter.
  for (auto it = w.queue.begin(); it != w.queue.end(); ++it)
    if (Matches(it->msg, lo, hi)) return it;
  return w.queue.end();
}

// The cast keeps the low 32 bits, so the value wraps about every 49.7 days; unsigned subtraction
// still gives right differences across a wrap.
DWORD NowMs() {
  return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count());
}

// The text of the message this thread took last; it lives until the thread
// asks for its next message or ends.
thread_local std::unique_ptr<char[]> t_inHand;

// A taking call begins: the message taken before has been handled. Freed
// outside the table lock.
void ReleaseInHand() { t_inHand.reset(); }

BOOL Post(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, std::unique_ptr<char[]> text) {
  Table& t = T();
  std::lock_guard lock(t.mu);
  auto w = Find(t, hwnd);
  if (!w) return FALSE;
  if (w->queue.size() >= kMaxPostedMessages) {
    ++w->dropped;
    return FALSE;  // text, if any, is freed on return
  }
  // The address is taken before the move below empties text.
  if (text) lParam = reinterpret_cast<LPARAM>(text.get());
  w->queue.push_back(Posted{MSG{hwnd, msg, wParam, lParam, NowMs()}, std::move(text)});
  // Waiters may differ in filter or count; waking one alone could pick a reader that has no use
  // for this message while another sleeps on.
  w->cv.notify_all();
  return TRUE;
}

}  // namespace

HWND CreateMessageWindow() {
  Table& t = T();
  std::lock_guard lock(t.mu);
  const std::uintptr_t id = t.next++;
  t.windows.emplace(id, std::make_shared<Window>());
  return reinterpret_cast<HWND>(id);
}

BOOL DestroyWindow(HWND hwnd) {
  Table& t = T();
  // Declared before the lock, hence destroyed after it is released.
  std::deque<Posted> unread;  // freed outside the lock
  std::lock_guard lock(t.mu);
  auto it = t.windows.find(Id(hwnd));
  if (it == t.windows.end()) return FALSE;
  // Flag, emptied queue and erasure happen under one lock, so a woken reader sees the finished
  // state. Its own shared_ptr keeps the condition variable alive.
  it->second->destroyed = true;
  unread.swap(it->second->queue);
  it->second->cv.notify_all();
  t.windows.erase(it);
  return TRUE;
}

BOOL IsWindow(HWND hwnd) {
  Table& t = T();
  std::lock_guard lock(t.mu);
  return Find(t, hwnd) ? TRUE : FALSE;
}

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return Post(hwnd, msg, wParam, lParam, nullptr);
}

BOOL PostTextMessage(HWND hwnd, UINT msg, WPARAM wParam, std::string_view text) {
  // Allocated and filled before Post takes the lock: "abc" needs 4 bytes. The memcpy is skipped
  // for an empty view, whose data may be null.
  auto copy = std::make_unique_for_overwrite<char[]>(text.size() + 1);
  if (!text.empty()) std::memcpy(copy.get(), text.data(), text.size());
  copy[text.size()] = '\0';
  return Post(hwnd, msg, wParam, 0, std::move(copy));
}

BOOL GetMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  // Ends the life of the previous text even if this call then returns -1.
  ReleaseInHand();
  Table& t = T();
  std::unique_lock lock(t.mu);
  auto w = Find(t, hwnd);
  if (!w) return -1;
  // Checked anew after each wake: the wake may be spurious, the message may not pass the filter,
  // or another reader may have taken it.
  for (;;) {
    if (w->destroyed) return -1;
    auto it = FirstMatch(*w, filterMin, filterMax);
    if (it != w->queue.end()) {
      *msg = it->msg;
      // The slot was emptied on entry, so this frees nothing under the lock. It must precede the
      // erase, which destroys the element.
      t_inHand = std::move(it->text);
      w->queue.erase(it);
      // WM_QUIT is subject to the filter as well: a range that leaves it out does not see it.
      return msg->message == WM_QUIT ? 0 : 1;
    }
    w->cv.wait(lock);
  }
}

BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
  // A mere look keeps the text in hand; a taking call gives it up even when it finds no message.
  if (removeFlags & PM_REMOVE) ReleaseInHand();
  Table& t = T();
  std::lock_guard lock(t.mu);
  auto w = Find(t, hwnd);
  if (!w) return FALSE;
  auto it = FirstMatch(*w, filterMin, filterMax);
  if (it == w->queue.end()) return FALSE;
  *msg = it->msg;
  if (removeFlags & PM_REMOVE) {
    t_inHand = std::move(it->text);
    w->queue.erase(it);
  }
  return TRUE;
}

DWORD MsgWaitForWindow(HWND hwnd, DWORD milliseconds) {
  return MsgWaitForWindowCount(hwnd, 1, milliseconds);
}

DWORD MsgWaitForWindowCount(HWND hwnd, std::size_t count, DWORD milliseconds) {
  Table& t = T();
  std::unique_lock lock(t.mu);
  auto w = Find(t, hwnd);
  if (!w) return WAIT_FAILED;
  // Counts the whole queue without a filter, messages already peeked at included. A count of 0 is
  // met at once.
  auto ready = [&] { return w->destroyed || w->queue.size() >= count; };
  // Taken as a number, INFINITE would be a finite wait of about 49.7 days.
  if (milliseconds == INFINITE) {
    w->cv.wait(lock, ready);
  } else if (!w->cv.wait_for(lock, std::chrono::milliseconds(milliseconds), ready)) {
    return WAIT_TIMEOUT;
  }
  // Destruction also satisfies the wait, so it has to be told apart here.
  return w->destroyed ? WAIT_FAILED : WAIT_OBJECT_0;
}

std::size_t QueuedMessageCount(HWND hwnd) {
  Table& t = T();
  std::lock_guard lock(t.mu);
  auto w = Find(t, hwnd);
  return w ? w->queue.size() : 0;
}

std::size_t DroppedMessageCount(HWND hwnd) {
  Table& t = T();
  std::lock_guard lock(t.mu);
  auto w = Find(t, hwnd);
  // The count goes with the window, so read it before destroying.
  return w ? w->dropped : 0;
}

}  // namespace plat::ui

extern "C" {
// These share the table and the per-thread text slot with the C++ functions, so a taking call
// through either name frees the text taken through the other.
HWND ZavUserCreateMessageWindow() { return plat::ui::CreateMessageWindow(); }
BOOL ZavUserDestroyWindow(HWND hwnd) { return plat::ui::DestroyWindow(hwnd); }
BOOL ZavUserPostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return plat::ui::PostMessageA(hwnd, msg, wParam, lParam);
}
BOOL ZavUserGetMessage(plat::ui::MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  return plat::ui::GetMessageA(msg, hwnd, filterMin, filterMax);
}
BOOL ZavUserPeekMessage(plat::ui::MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax,
                        UINT removeFlags) {
  return plat::ui::PeekMessageA(msg, hwnd, filterMin, filterMax, removeFlags);
}
DWORD ZavUserMsgWaitForWindow(HWND hwnd, DWORD milliseconds) {
  return plat::ui::MsgWaitForWindow(hwnd, milliseconds);
}
std::size_t ZavUserDroppedMessageCount(HWND hwnd) { return plat::ui::DroppedMessageCount(hwnd); }
}
