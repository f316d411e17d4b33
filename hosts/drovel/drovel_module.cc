/*
 * Loads the library through the dynamic loader and looks up its exports by name; window messages
 * that are not notices are left to the host.
 */
#include "hosts/drovel/drovel_module.h"

#include <dlfcn.h>

#include "platform/com/module.h"

namespace drovelhost {

void* LoadDrovel(const std::string& moduleName, std::string* error) {
  const std::string path = plat::com::ResolveModulePath(moduleName);
  // RTLD_NOW makes an unresolved symbol fail here, not at a later call.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) *error = dlerror();
  return module;
}

void* FindDrovelExport(void* module, const char* name) { return dlsym(module, name); }

void UnloadDrovel(void* module) { dlclose(module); }

bool HandleOtherMessage(const plat::ui::MSG&) { return false; }

}  // namespace drovelhost
