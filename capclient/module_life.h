// How the library's threads and its unloading meet.
//
// Windows runs a DLL's end (DLL_PROCESS_DETACH, and with it the library's
// static destructors) under the loader lock, which every thread needs to end:
// a library that waits there for its own threads waits for ever. So on
// Windows the first session pins Drovel.dll in the process (FreeLibrary then
// leaves it loaded, with its sessions; it ends with the process), and at the
// process's end, where the system has already ended every other thread, the
// library neither waits for nor joins them (ProcessIsExiting). Elsewhere a
// library's unloading may wait for its threads: both functions do nothing.
#pragma once

namespace drovel {

// Before a session's first thread starts; any thread, any number of times.
void PinModuleForSessions();
// True while the library ends with the process (Windows only).
bool ProcessIsExiting();

}  // namespace drovel
