// The module helpers on Windows: loading and class creation are the system's
// (ole32); what is left is the file of the module that holds an address.
#include <utility>

#include "platform/com/module.h"

namespace plat::com {

std::string ModuleFileName(const void* address) {
  HMODULE module = nullptr;
  // The flags make the second argument an address inside the module instead of a name, and take no
  // reference, so nothing has to be freed.
  if (!GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCSTR>(address), &module))
    return {};
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(module, path, sizeof path);
  // A name that does not fit is cut and reported as the buffer size, so n equal to MAX_PATH counts
  // as failure.
  if (n == 0 || n >= sizeof path) return {};
  return std::string(path, n);
}

Module Module::Load(const std::string& moduleName) {
  Module m;
  // The name goes to the loader as given, without the rewriting to "lib" and ".so".
  m.path_ = moduleName;
  m.handle_ = LoadLibraryA(moduleName.c_str());
  if (!m.handle_) m.error_ = "LoadLibrary error " + std::to_string(GetLastError());
  return m;
}

Module::Module(Module&& o) noexcept
    : handle_(std::exchange(o.handle_, nullptr)),
      path_(std::move(o.path_)),
      error_(std::move(o.error_)) {}

Module& Module::operator=(Module&& o) noexcept {
  if (this != &o) {
    // Gives up the old module before taking over the other's; the self-check above keeps the
    // handle from being freed and then reused.
    if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
    handle_ = std::exchange(o.handle_, nullptr);
    path_ = std::move(o.path_);
    error_ = std::move(o.error_);
  }
  return *this;
}

Module::~Module() {
  if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
}

void* Module::Symbol(const char* name) const {
  return handle_ ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name))
                 : nullptr;
}

}  // namespace plat::com
