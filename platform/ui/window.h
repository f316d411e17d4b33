// Windows that receive posted messages, in the shape of the Windows message
// functions, for hosts of the plain shared-library components.
//
// A window here is a handle with a message queue of its own. It belongs to no
// thread: any thread may post to it, and any thread may read it (GetMessageA,
// PeekMessageA, MsgWaitForWindow); several readers take messages first come,
// first served. Messages are read in the order they were posted.
//
// Handles are never reused: a destroyed window's handle stays invalid for the
// life of the process, so a late post to it fails instead of reaching a newer
// window. DestroyWindow drops the messages still queued and wakes every
// reader blocked on the window (their GetMessageA returns -1).
//
// A queue holds at most kMaxPostedMessages messages, as a Windows queue does;
// PostMessageA fails (FALSE) when it is full, so a host that stops reading
// cannot make the poster's memory grow without bound. Every post refused for
// a full queue is counted per window (DroppedMessageCount).
//
// Texts carried by a message (PostTextMessage): the window table keeps its own
// copy of the text with the message, and lParam is the copy's address. The
// copy stays valid and unchanged while the message is queued and, once a
// thread has taken the message, until that same thread asks for its next
// message (GetMessageA, or PeekMessageA with PM_REMOVE, on any window) or
// ends. A reader therefore reads the text while it handles the message and
// copies what it keeps, as on Windows; nothing depends on how far behind the
// reader is. A message dropped unread (DestroyWindow, a full queue) frees
// its text at once. The memory is bounded by the queue bound times the
// posters' own text bounds, plus one text in hand per reading thread.
//
// WM_QUIT is an ordinary posted message here: GetMessageA returns 0 when it
// takes one, so a loop `while (GetMessageA(...) > 0)` ends there.
//
// The window table is process-wide. It lives in its own shared library
// (libZavUser.so, the stand-in of the system's window manager), so that a host
// and every component it loads see the same windows. All functions are
// thread-safe.
//
// On Windows the windows and queues are the system's (user32): PostMessageA,
// GetMessageA, PeekMessageA, DestroyWindow, IsWindow and MSG are user32's own,
// with their rules (a window belongs to the thread that made it, only that
// thread reads its messages and destroys it; a full queue makes PostMessageA
// fail with ERROR_NOT_ENOUGH_QUOTA, and the system counts no drops). Our layer
// adds two functions there, with the contract above:
//   CreateMessageWindow  a message-only window of the calling thread (a
//                        window class of our own whose procedure is
//                        DefWindowProcA); the caller reads and destroys it.
//   PostTextMessage      the copy of the text is kept by the poster's module
//                        and handed back when the reading thread retrieves
//                        its next message (a WH_GETMESSAGE hook of that
//                        thread sees every GetMessageA and every
//                        PeekMessageA with PM_REMOVE); copies of messages
//                        the system dropped unread (a destroyed window, an
//                        ended thread) are freed at a later post. A window of
//                        another process cannot read our memory: the post is
//                        refused. When the module is unloaded, texts still
//                        unread or in hand stay allocated (never freed), so a
//                        host still reads them after the unload. A module
//                        that posts texts calls ReleaseTextHooks last
//                        before it is unloaded (the hook procedure is its
//                        code); posts after it keep their text for good.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/base/wintypes.h"

#ifdef _WIN32
// The system's declarations come with wintypes.h.

namespace plat::ui {

using ::DestroyWindow;
using ::GetMessageA;
using ::IsWindow;
using ::MSG;
using ::PeekMessageA;
using ::PostMessageA;

inline constexpr std::size_t kMaxPostedMessages = 10000;

HWND CreateMessageWindow();
BOOL PostTextMessage(HWND hwnd, UINT msg, WPARAM wParam, std::string_view text);
void ReleaseTextHooks();

}  // namespace plat::ui

#else

struct HWND__;
using HWND = HWND__*;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;

namespace plat::ui {

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;

inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
inline constexpr DWORD INFINITE = 0xFFFFFFFF;

inline constexpr std::size_t kMaxPostedMessages = 10000;

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;  // milliseconds of the monotonic clock when it was posted
};

// A new window with an empty queue; never null.
HWND CreateMessageWindow();
// FALSE when hwnd is not (or no longer) a window.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);

// Appends a message. FALSE for a handle that is not a window, or a full queue.
BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The same with lParam the address of the table's copy of text (a NUL is
// appended; the text itself may hold any bytes). Results as PostMessageA.
BOOL PostTextMessage(HWND hwnd, UINT msg, WPARAM wParam, std::string_view text);

// Waits for the first message of the window whose number lies in
// [filterMin, filterMax] (0, 0: any) and removes it. 0 when it is WM_QUIT,
// -1 for a handle that is not a window (or one destroyed during the wait),
// otherwise 1.
BOOL GetMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
// The same without waiting: FALSE when no such message is queued (or hwnd is
// no window); PM_REMOVE takes the message, PM_NOREMOVE leaves it queued.
BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);

// Waits until the window has a message queued: WAIT_OBJECT_0, WAIT_TIMEOUT
// when none came within the time (INFINITE: no limit), WAIT_FAILED for a
// handle that is not a window.
DWORD MsgWaitForWindow(HWND hwnd, DWORD milliseconds);

// Waits until at least count messages are queued for the window; results as
// MsgWaitForWindow.
DWORD MsgWaitForWindowCount(HWND hwnd, std::size_t count, DWORD milliseconds);

// Messages queued for the window (0 for no window).
std::size_t QueuedMessageCount(HWND hwnd);
// Posts the window refused because its queue was full (0 for no window).
std::size_t DroppedMessageCount(HWND hwnd);

// What a module that posts texts runs before it is unloaded, for the Windows
// build's sake (see above); nothing here, where the texts belong to the
// window table.
inline void ReleaseTextHooks() {}

}  // namespace plat::ui

// The same functions under C names, for hosts that cannot call C++ (a Python
// host through ctypes, a C program): ZavUser<Function>, with the arguments and
// results above. MSG has the same layout in C: a pointer, an unsigned int, a
// pointer-sized unsigned and signed integer and a 32-bit unsigned integer.
extern "C" {
HWND ZavUserCreateMessageWindow();
BOOL ZavUserDestroyWindow(HWND hwnd);
BOOL ZavUserPostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL ZavUserGetMessage(plat::ui::MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
BOOL ZavUserPeekMessage(plat::ui::MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax,
                        UINT removeFlags);
DWORD ZavUserMsgWaitForWindow(HWND hwnd, DWORD milliseconds);
std::size_t ZavUserDroppedMessageCount(HWND hwnd);
}

#endif  // _WIN32
