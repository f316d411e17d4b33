#include <atomic>

#include "capclient/module_life.h"
#include "platform/base/wintypes.h"

namespace drovel {
namespace {

std::atomic<bool> g_pinned{false};
std::atomic<bool> g_processExiting{false};

}  // namespace

void PinModuleForSessions() {
  if (g_pinned.exchange(true)) return;
  HMODULE self = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCSTR>(&PinModuleForSessions), &self);
}

bool ProcessIsExiting() { return g_processExiting.load(); }

}  // namespace drovel

// Called before the C runtime runs the library's static destructors: a
// non-null reserved pointer at DLL_PROCESS_DETACH means the process ends.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH && reserved != nullptr) drovel::g_processExiting.store(true);
  return TRUE;
}
