/*
 * Keeps one atomic count of module locks and allows unloading at zero.
 */
#include "platform/com/com_object.h"

namespace plat::com {
namespace {
std::atomic<long> g_locks{0};
}

void ModuleLock() { ++g_locks; }
void ModuleUnlock() { --g_locks; }
bool ModuleCanUnload() { return g_locks.load() == 0; }

}  // namespace plat::com
