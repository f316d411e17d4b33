// In-process servers: module loading and object creation by class ID.
//
// A module is a shared object exporting the four C entry points below. A
// module name "X.dll" (any case of ".dll", with or without a folder) stands
// for "libX.so" in the same folder; a name without a folder is taken from the
// current directory; any other name is a path as it is. Modules are loaded
// with RTLD_NOW | RTLD_LOCAL, once per path, and stay loaded until
// CoFreeUnusedLibraries finds their DllCanUnloadNow answering S_OK.
//
// Module convention: a module links the process's COM runtime, libzavcom.so
// (CMake: zav_com_module, or a link to plat_com), and exports the four entry
// points below and nothing else (platform/com/com_module.map). The runtime is
// one shared library per process, like the system's on Windows: the module
// loaded here finds the one that the host already loaded, so the host's
// apartments, global interface table and class registry are the module's.
// The module lock count (com_object.h) is each module's own.
//
// Thread-safe.
#pragma once

#include <string>

#include "platform/com/com_ptr.h"

// Windows: the system's loader and class store (ole32); only ModuleFileName
// is ours.
#ifndef _WIN32
inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
inline constexpr DWORD CLSCTX_ALL = 0x17;

// The module exports.
using DllGetClassObjectFn = HRESULT (*)(REFCLSID rclsid, REFIID riid, void** ppv);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();

// Looks up CLSID\{clsid}\InprocServer32 in the class registry, loads the
// module and calls its DllGetClassObject. REGDB_E_CLASSNOTREG when the class
// (or an in-process server for it) is not registered; CO_E_NOTINITIALIZED
// outside an apartment; HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) when the
// module cannot be loaded; CO_E_ERRORINDLL when it lacks DllGetClassObject.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsContext, void* serverInfo, REFIID riid,
                         void** ppv);
// CoGetClassObject, then IClassFactory::CreateInstance. CLSID_StdGlobalInterfaceTable
// gives the process's global interface table.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsContext, REFIID riid,
                         void** ppv);
// ProgID\CLSID (CO_E_CLASSSTRING when missing or not a GUID).
HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);
// CLSID\{clsid}\ProgID, allocated with CoTaskMemAlloc (REGDB_E_CLASSNOTREG).
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId);
// Unloads every loaded module whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();
#else
// The system's own entry point, for a host that loads a module itself.
using DllGetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID rclsid, REFIID riid, void** ppv);
#endif  // !_WIN32

namespace plat::com {

#ifndef _WIN32
// The shared object a module name stands for (see above); an absolute path.
std::string ResolveModulePath(const std::string& moduleName);
#endif

// A loaded module: dlopen handle (Windows: LoadLibraryA) and entry points. Load failure leaves
// error() set (the loader's text) and handle() null.
class Module {
 public:
  static Module Load(const std::string& moduleName);
  Module() = default;
  Module(Module&& o) noexcept;
  Module& operator=(Module&& o) noexcept;
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  ~Module();  // dlclose / FreeLibrary

  void* handle() const { return handle_; }
  const std::string& path() const { return path_; }
  const std::string& error() const { return error_; }
  // The address of an exported symbol, or null.
  void* Symbol(const char* name) const;

 private:
  void* handle_ = nullptr;
  std::string path_;
  std::string error_;
};

// The file of the module (shared object or program) that holds address, as
// GetModuleFileName gives it: what DllRegisterServer writes as InprocServer32.
std::string ModuleFileName(const void* address);

#ifndef _WIN32
// Whether a module of that path is loaded by CoGetClassObject right now.
bool IsModuleLoaded(const std::string& path);
#endif

}  // namespace plat::com
