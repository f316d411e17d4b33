// The exports of libDrovel.so ("Drovel.dll"), for hosts that load it.
//
// Plain C functions taking ANSI text (code page 949 for Korean). None of them
// blocks on the network: Login makes a session whose worker thread logs in
// afterwards; every result of the network (login, errors, call events,
// disconnection) reaches the host as a message posted to the window given to
// Login (platform/ui/window.h):
//   message  nEventMsg for event notices, nErrorMsg for error notices
//   wParam   the length of the text in characters (a double-byte character
//            counts once)
//   lParam   the address of the NUL-terminated text, or 0 (with wParam 0) for
//            the disconnect notice after a failed receive
// Each message carries its own copy of its text, kept by the window table:
// it stays valid and unchanged while the message is queued and, once taken,
// until the thread that took it asks for its next message (or the window is
// destroyed), however far behind the host is and whether or not the library
// is still loaded. A host copies what it keeps beyond that. A text holding a
// NUL byte from the server ends there; wParam counts what the host can read.
// When the window's queue is full (10,000 messages) a notice is dropped and
// counted (DroppedMessageCount / ZavUserDroppedMessageCount).
//
// Any thread may call any export. Logout and LogoutAll block for at most
// about half a second per session. Unloading the library runs LogoutAll and
// waits for every thread of the library to end; the host reads the notices
// it wants before it unloads.
//
// The header serves C hosts too (then HWND is an opaque pointer; a C host gets
// a window from the window table's C names, ZavUserCreateMessageWindow and the
// others, declared for C in platform/ui/window_c.h).
//
// On Windows (Drovel.dll) the exports are __stdcall (DROVEL_API), exported
// by their plain names with the ordinals 1 (Login) to 8 (Hangup) of
// drovel.def, and the windows are user32's: the host names a window of its
// own thread, and the text of a notice stays valid until that thread
// retrieves its next message (GetMessageA, or PeekMessageA with PM_REMOVE).
// Windows ends a DLL under the loader lock, where no thread can end, so the
// first Login pins Drovel.dll in the process: FreeLibrary leaves it loaded
// with its sessions (call LogoutAll first to end them), and at the process's
// end the library does not wait for the threads the system has ended.
#ifndef DROVEL_DROVEL_H_
#define DROVEL_DROVEL_H_

#ifdef _WIN32
#define DROVEL_API __stdcall
#else
#define DROVEL_API
#endif

#ifdef __cplusplus
#include "platform/ui/window.h"

extern "C" {
#elif defined(_WIN32)
#include <windows.h>
#else
typedef struct HWND__* HWND;
#endif

// 1: session made and its worker started; 0: a session of szUserId exists
// (error notice "[id]로그인 실패 (오류원인=작업 수행중)" to hWnd), 1000 sessions
// exist, an argument is null, szUserId is over 40 bytes, szServer or
// szPassword over 79 bytes, or the worker could not start.
int DROVEL_API Login(const char* szServer, int nPort, HWND hWnd, int nEventMsg, int nErrorMsg,
                     const char* szUserId, const char* szPassword);
// 1 when a session of szUserId was found, stopped and removed; else 0.
int DROVEL_API Logout(const char* szUserId);
void DROVEL_API LogoutAll(void);
void DROVEL_API Dial(const char* szUserId, const char* szNumber);
void DROVEL_API ReDial(const char* szUserId);
// 0 when szCallId is empty (nothing is handed over), else 1.
int DROVEL_API Hold(const char* szUserId, const char* szCallId);
int DROVEL_API Answer(const char* szUserId, const char* szCallId);
int DROVEL_API Hangup(const char* szUserId, const char* szCallId);

#ifdef __cplusplus
}  // extern "C"

// The exports' types, for dlsym (GetProcAddress on Windows).
using DrovelLoginFn = int(DROVEL_API*)(const char*, int, HWND, int, int, const char*, const char*);
using DrovelLogoutFn = int(DROVEL_API*)(const char*);
using DrovelLogoutAllFn = void(DROVEL_API*)();
using DrovelDialFn = void(DROVEL_API*)(const char*, const char*);
using DrovelReDialFn = void(DROVEL_API*)(const char*);
using DrovelCallFn = int(DROVEL_API*)(const char*, const char*);
#endif  // __cplusplus

#endif  // DROVEL_DROVEL_H_
