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
#ifndef DROVEL_DROVEL_H_
#define DROVEL_DROVEL_H_

#ifdef __cplusplus
#include "platform/ui/window.h"

extern "C" {
#else
typedef struct HWND__* HWND;
#endif

// 1: session made and its worker started; 0: a session of szUserId exists
// (error notice "[id]로그인 실패 (오류원인=작업 수행중)" to hWnd), 1000 sessions
// exist, an argument is null, szUserId is over 40 bytes, szServer or
// szPassword over 79 bytes, or the worker could not start.
int Login(const char* szServer, int nPort, HWND hWnd, int nEventMsg, int nErrorMsg,
          const char* szUserId, const char* szPassword);
// 1 when a session of szUserId was found, stopped and removed; else 0.
int Logout(const char* szUserId);
void LogoutAll(void);
void Dial(const char* szUserId, const char* szNumber);
void ReDial(const char* szUserId);
// 0 when szCallId is empty (nothing is handed over), else 1.
int Hold(const char* szUserId, const char* szCallId);
int Answer(const char* szUserId, const char* szCallId);
int Hangup(const char* szUserId, const char* szCallId);

#ifdef __cplusplus
}  // extern "C"

// The exports' types, for dlsym.
using DrovelLoginFn = int (*)(const char*, int, HWND, int, int, const char*, const char*);
using DrovelLogoutFn = int (*)(const char*);
using DrovelLogoutAllFn = void (*)();
using DrovelDialFn = void (*)(const char*, const char*);
using DrovelReDialFn = void (*)(const char*);
using DrovelCallFn = int (*)(const char*, const char*);
#endif  // __cplusplus

#endif  // DROVEL_DROVEL_H_
