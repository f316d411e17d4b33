// The system's number of a thread, and lowering a thread to the idle
// priority by that number (Linux: the thread's nice value 19; Windows:
// THREAD_PRIORITY_IDLE). Any thread may call; a thread that has ended is
// left alone.
#pragma once

namespace drovel {

long CurrentNativeThreadId();
void SetIdlePriority(long nativeThreadId);

}  // namespace drovel
