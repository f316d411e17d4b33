/*
 * Loads the library with the Windows loader and passes window messages that are not notices to the
 * window's procedure.
 */
#include <string>

#include "hosts/drovel/drovel_module.h"

namespace drovelhost {

void* LoadDrovel(const std::string& moduleName, std::string* error) {
  HMODULE module = LoadLibraryA(moduleName.c_str());
  if (!module) {
    // Read at once, since later system calls may overwrite it.
    const DWORD err = GetLastError();
    char text[512] = {};
    // The system's text normally ends in a line break, which the loop below strips; an unknown
    // code leaves text empty and the number is used.
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, err, 0,
                   text, sizeof text, nullptr);
    *error = moduleName + ": " + (text[0] ? text : "error " + std::to_string(err));
    while (!error->empty() && (error->back() == '\n' || error->back() == '\r')) error->pop_back();
  }
  return module;
}

void* FindDrovelExport(void* module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void UnloadDrovel(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }

bool HandleOtherMessage(const plat::ui::MSG& m) {
  DispatchMessageA(&m);
  return true;
}

}  // namespace drovelhost
