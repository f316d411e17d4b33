/*
 * Gives the Windows thread id and lowers a thread through a short-lived handle, since
 * SetThreadPriority takes handles, not ids.
 */
#include "capclient/thread_priority.h"
#include "platform/base/wintypes.h"

namespace drovel {

long CurrentNativeThreadId() { return static_cast<long>(GetCurrentThreadId()); }

void SetIdlePriority(long nativeThreadId) {
  HANDLE thread = OpenThread(THREAD_SET_INFORMATION, FALSE, static_cast<DWORD>(nativeThreadId));
  if (!thread) return;
  SetThreadPriority(thread, THREAD_PRIORITY_IDLE);
  CloseHandle(thread);
}

}  // namespace drovel
