// The helpers our layer adds to user32's windows: a message-only window for a
// host, and posted texts that stay readable until the reader is done with
// them.
//
// Texts: every text posted to a window of thread T is listed in T's record
// (pending) before PostMessageA. A WH_GETMESSAGE hook on T, set at the first
// text posted to one of T's windows, sees each message T retrieves; with
// PM_REMOVE it frees the text T took before (T has handled that message, it
// is asking for the next one) and moves the retrieved message's text, when it
// is one of ours, to "in hand". The system drops queued messages without
// telling anyone when a window is destroyed or its thread ends, so each post
// first sweeps the texts of windows that are gone and of threads that ended.
//
// The hook procedure lives in this module: before the module is unloaded,
// ReleaseTextHooks removes every hook and leaves the texts allocated, so that
// a host may still read what it was given. Posts after that keep their text
// for good (the few notices of the unload itself). The table itself is never
// destroyed, so a post from another static destructor still finds it.
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/ui/window.h"

namespace plat::ui {
namespace {

struct Text {
  HWND hwnd;
  UINT message;
  std::unique_ptr<char[]> bytes;
};

struct ThreadRecord {
  HANDLE thread = nullptr;  // SYNCHRONIZE access, to see that it ended
  HHOOK hook = nullptr;
  std::deque<Text> pending;                       // posted, not yet retrieved (mostly in order)
  std::unordered_map<HWND, std::size_t> windows;  // pending texts per window
  std::unique_ptr<char[]> inHand;                 // the text of the message retrieved last
};

LRESULT CALLBACK GetMessageHook(int code, WPARAM removed, LPARAM lParam);

class TextTable {
 public:
  void Release() {
    std::lock_guard lock(mu_);
    closing_ = true;
    for (auto& [tid, r] : threads_) {
      if (r.hook) UnhookWindowsHookEx(r.hook);
      if (r.thread) CloseHandle(r.thread);
      // Left allocated on purpose: the host may still hold these.
      for (Text& t : r.pending) t.bytes.release();
      r.inHand.release();
    }
    threads_.clear();
  }

  BOOL Post(HWND hwnd, UINT msg, WPARAM wParam, std::string_view text) {
    DWORD pid = 0;
    const DWORD tid = GetWindowThreadProcessId(hwnd, &pid);
    if (tid == 0) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    if (pid != GetCurrentProcessId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    auto copy = std::make_unique_for_overwrite<char[]>(text.size() + 1);
    if (!text.empty()) std::memcpy(copy.get(), text.data(), text.size());
    copy[text.size()] = '\0';
    const LPARAM address = reinterpret_cast<LPARAM>(copy.get());

    std::unique_lock lock(mu_);
    if (closing_) {
      lock.unlock();
      if (!::PostMessageA(hwnd, msg, wParam, address)) return FALSE;
      copy.release();  // kept for good, see above
      return TRUE;
    }
    SweepLocked();
    ThreadRecord& r = threads_[tid];
    if (!r.thread) r.thread = OpenThread(SYNCHRONIZE, FALSE, tid);
    if (!r.hook) r.hook = SetWindowsHookExA(WH_GETMESSAGE, GetMessageHook, nullptr, tid);
    if (!r.hook) {
      // Without the hook nobody would ever free the text.
      const DWORD err = GetLastError();
      lock.unlock();
      SetLastError(err);
      return FALSE;
    }
    r.pending.push_back(Text{hwnd, msg, std::move(copy)});
    ++r.windows[hwnd];
    // Posted under the lock: the reader's hook (which takes it) cannot look
    // for the text before it is listed.
    if (::PostMessageA(hwnd, msg, wParam, address)) return TRUE;
    const DWORD err = GetLastError();
    r.pending.pop_back();
    Forget(r, hwnd);
    lock.unlock();
    SetLastError(err);
    return FALSE;
  }

  // On the reading thread, from its hook.
  void Retrieved(bool removed, const MSG& m) {
    std::unique_ptr<char[]> done;  // freed outside the lock
    std::lock_guard lock(mu_);
    auto it = threads_.find(GetCurrentThreadId());
    if (it == threads_.end() || !removed) return;
    ThreadRecord& r = it->second;
    done = std::move(r.inHand);
    if (m.lParam == 0) return;
    for (auto p = r.pending.begin(); p != r.pending.end(); ++p) {
      if (reinterpret_cast<LPARAM>(p->bytes.get()) == m.lParam && p->hwnd == m.hwnd &&
          p->message == m.message) {
        r.inHand = std::move(p->bytes);
        r.pending.erase(p);
        Forget(r, m.hwnd);
        break;
      }
    }
  }

 private:
  // Texts whose message the system dropped: windows destroyed, threads ended.
  void SweepLocked() {
    for (auto it = threads_.begin(); it != threads_.end();) {
      ThreadRecord& r = it->second;
      if (r.thread && WaitForSingleObject(r.thread, 0) == WAIT_OBJECT_0) {
        if (r.hook) UnhookWindowsHookEx(r.hook);
        CloseHandle(r.thread);
        it = threads_.erase(it);
        continue;
      }
      // A handle that no longer names a window of this thread: its
      // messages are gone (a new window may have the handle by now).
      for (auto w = r.windows.begin(); w != r.windows.end();) {
        const HWND gone = w->first;
        if (GetWindowThreadProcessId(gone, nullptr) == it->first) {
          ++w;
          continue;
        }
        std::erase_if(r.pending, [&](const Text& t) { return t.hwnd == gone; });
        w = r.windows.erase(w);
      }
      ++it;
    }
  }

  static void Forget(ThreadRecord& r, HWND hwnd) {
    auto w = r.windows.find(hwnd);
    if (w != r.windows.end() && --w->second == 0) r.windows.erase(w);
  }

  std::mutex mu_;
  bool closing_ = false;
  std::unordered_map<DWORD, ThreadRecord> threads_;
};

TextTable& Texts() {
  static TextTable* table = new TextTable;  // never destroyed, see above
  return *table;
}

LRESULT CALLBACK GetMessageHook(int code, WPARAM removed, LPARAM lParam) {
  if (code == HC_ACTION && lParam)
    Texts().Retrieved((removed & PM_REMOVE) != 0, *reinterpret_cast<const MSG*>(lParam));
  return CallNextHookEx(nullptr, code, removed, lParam);
}

constexpr char kWindowClass[] = "ZavMessageWindow";

HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExA(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCSTR>(&ThisModule), &module);
  return module;
}

}  // namespace

HWND CreateMessageWindow() {
  static const ATOM atom = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = ThisModule();
    wc.lpszClassName = kWindowClass;
    return RegisterClassA(&wc);
  }();
  if (!atom) return nullptr;
  return CreateWindowExA(0, kWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ThisModule(),
                         nullptr);
}

BOOL PostTextMessage(HWND hwnd, UINT msg, WPARAM wParam, std::string_view text) {
  return Texts().Post(hwnd, msg, wParam, text);
}

void ReleaseTextHooks() { Texts().Release(); }

}  // namespace plat::ui
