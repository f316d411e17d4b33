/* The window table for C hosts: the C names of platform/ui/window.h
   (ZavUser<Function>, in libZavUser.so) with C types, for a C program that
   gives a window to a component (Drovel's Login) and reads the messages
   posted to it. The functions behave as their C++ counterparts in window.h:
   any thread may post to and read a window; handles are never reused.

   ZAVUSER_MSG has the layout of plat::ui::MSG: a pointer, an unsigned int, a
   pointer-sized unsigned and signed integer and a 32-bit unsigned integer.
   From C++, include platform/ui/window.h instead (this header then maps to
   it). On Windows a C host uses the system's own windows (user32) instead:
   the ZavUser names belong to the Linux window table. */
#ifndef ZAV_PLATFORM_UI_WINDOW_C_H_
#define ZAV_PLATFORM_UI_WINDOW_C_H_

#ifdef __cplusplus
#include "platform/ui/window.h"
typedef plat::ui::MSG ZAVUSER_MSG;
#else
#include <stddef.h>
#include <stdint.h>

typedef struct HWND__* HWND;
typedef int BOOL;
typedef unsigned int UINT;
typedef uint32_t DWORD;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;

typedef struct ZAVUSER_MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time; /* milliseconds of the monotonic clock when it was posted */
} ZAVUSER_MSG;

#define ZAVUSER_WM_QUIT 0x0012u
#define ZAVUSER_WM_USER 0x0400u
#define ZAVUSER_PM_NOREMOVE 0x0000u
#define ZAVUSER_PM_REMOVE 0x0001u
#define ZAVUSER_WAIT_OBJECT_0 0u
#define ZAVUSER_WAIT_TIMEOUT 258u
#define ZAVUSER_WAIT_FAILED 0xFFFFFFFFu
#define ZAVUSER_INFINITE 0xFFFFFFFFu

/* A new window with an empty queue; never null. */
HWND ZavUserCreateMessageWindow(void);
/* 0 when hwnd is not (or no longer) a window; its queued messages are dropped. */
BOOL ZavUserDestroyWindow(HWND hwnd);
/* 0 for a handle that is no window, or a full queue. */
BOOL ZavUserPostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
/* Waits for a message in [filterMin, filterMax] (0, 0: any) and removes it:
   0 for WM_QUIT, -1 for no window (or one destroyed meanwhile), else 1. */
BOOL ZavUserGetMessage(ZAVUSER_MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
/* The same without waiting: 0 when none is queued; ZAVUSER_PM_REMOVE takes it. */
BOOL ZavUserPeekMessage(ZAVUSER_MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax,
                        UINT removeFlags);
/* Waits until the window has a message queued: ZAVUSER_WAIT_OBJECT_0,
   ZAVUSER_WAIT_TIMEOUT, or ZAVUSER_WAIT_FAILED for no window. */
DWORD ZavUserMsgWaitForWindow(HWND hwnd, DWORD milliseconds);
/* Posts the window refused because its queue was full (0 for no window). */
size_t ZavUserDroppedMessageCount(HWND hwnd);
#endif

#endif /* ZAV_PLATFORM_UI_WINDOW_C_H_ */
