// The lock count of one module. This file is linked into every module and
// program on its own (library plat_com_module), with the functions hidden, so
// that each module's DllCanUnloadNow counts only its own objects and locks.
#include <atomic>

#include "platform/com/com_object.h"

namespace plat::com {
namespace {
std::atomic<long> g_locks{0};
}

void ModuleLock() { ++g_locks; }
void ModuleUnlock() { --g_locks; }
bool ModuleCanUnload() { return g_locks.load() == 0; }

}  // namespace plat::com
