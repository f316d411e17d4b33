// Joining a thread wherever its owner happens to end.
//
// JoinOrReap joins t when the caller is another thread. A thread can never
// wait for itself: called on t itself, it writes the fault to standard error
// (once per owner name and process) and hands t to the reaper, which joins it
// as soon as it has ended. Nothing is ever detached.
//
// The reaper is one thread of this library, started at the first hand-over;
// it is owned by a function-local static and joined, after every thread it
// holds, when the library is unloaded or the process ends. Thread-safe.
#pragma once

#include <thread>

namespace plat {

// True when t was joined here (or was not joinable), false when it was
// handed to the reaper.
bool JoinOrReap(std::thread& t, const char* owner) noexcept;

// Testing: threads handed to the reaper so far, and a wait until it has
// joined every one of them.
int ReapedThreadCount();
void WaitReaperIdle();

}  // namespace plat
