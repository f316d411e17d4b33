/*
 * Wraps the Linux gettid and setpriority calls, where a thread id makes PRIO_PROCESS affect one
 * thread.
 */
#include "capclient/thread_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace drovel {

long CurrentNativeThreadId() { return static_cast<long>(syscall(SYS_gettid)); }

void SetIdlePriority(long nativeThreadId) {
  setpriority(PRIO_PROCESS, static_cast<id_t>(nativeThreadId), 19);
}

}  // namespace drovel
