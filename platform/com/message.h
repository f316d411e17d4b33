// Thread message queues, in the shape of the Windows message functions.
//
// Every thread has at most one queue, created on its first message call (or
// by CoInitializeEx with COINIT_APARTMENTTHREADED) and ended with the thread.
// Posting is thread-safe and never blocks; only the owning thread reads its
// queue (GetMessageA, PeekMessageA) and dispatches (DispatchMessageA).
//
// A window here is a message-only target: CreateMessageWindow gives the
// calling thread a handle whose messages DispatchMessageA hands to the
// handler, on that thread. Messages posted with a null handle are thread
// messages; DispatchMessageA does nothing with them (the loop reads them from
// the MSG). The queue also carries the calls of the apartment (global
// interface table proxies, see git.h); DispatchMessageA runs them, so a loop
// of GetMessageA/DispatchMessageA serves them.
//
// PostQuitMessage sets a flag: WM_QUIT is returned once no other message is
// waiting, then GetMessageA returns 0.
#pragma once

#include <functional>

#include "platform/com/comtypes.h"

// Windows: the system's user32 (windows.h) has all of this.
#ifndef _WIN32
struct HWND__;
using HWND = HWND__*;

struct POINT {
  LONG x;
  LONG y;
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;  // milliseconds of the monotonic clock, as GetTickCount
  POINT pt;
};

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;

// The thread id of the caller (the kernel's thread id).
DWORD GetCurrentThreadId();
DWORD GetTickCount();

// Waits for a message. hwnd null: any message of the thread; a window: only
// its messages; (HWND)-1: only thread messages. min/max 0/0: any number.
// Returns 0 for WM_QUIT, -1 on a bad window, otherwise nonzero.
BOOL GetMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
LRESULT DispatchMessageA(const MSG* msg);
BOOL TranslateMessage(const MSG* msg);  // no keyboard here: always FALSE
// hwnd null posts a thread message to the caller's own queue. FALSE for a
// handle that is not (or no longer) a window.
BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// FALSE when the thread has no queue.
BOOL PostThreadMessageA(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);

#define GetMessage GetMessageA
#define PeekMessage PeekMessageA
#define DispatchMessage DispatchMessageA
#define PostMessage PostMessageA
#define PostThreadMessage PostThreadMessageA

namespace plat::com {

using MessageHandler = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

// A message-only window owned by the calling thread (which gets a queue if
// it had none). Its handler runs on that thread from DispatchMessageA.
HWND CreateMessageWindow(MessageHandler handler);
// Owner thread only. Messages still queued for it are dropped.
BOOL DestroyMessageWindow(HWND hwnd);
// The thread that owns a window; 0 when hwnd is no window.
DWORD WindowThreadId(HWND hwnd);

}  // namespace plat::com
#endif  // !_WIN32
