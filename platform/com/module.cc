/*
 * Creates COM objects from servers named in the class registry. CoCreateInstance asks
 * CoGetClassObject for a class factory; that call turns the registered server name into a
 * canonical path, opens the file on first use and keeps its handle and entry points in the table
 * behind S(). CoFreeUnusedLibraries drops entries from the same table under the same lock. A
 * Module holds a dlopen reference of its own and is not entered in the table, so IsModuleLoaded
 * does not report it.
 */
#include "platform/com/module.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>

#include "platform/base/codepage.h"
#include "platform/com/class_registry.h"
#include "platform/com/global_interface_table.h"
#include "platform/com/runtime.h"

namespace plat::com {
namespace {

bool EndsWithDll(const std::string& s) {
  if (s.size() < 4) return false;
  std::string ext = s.substr(s.size() - 4);
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return ext == ".dll";
}

std::string CurrentDir() {
  char buf[PATH_MAX];
  return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string(".");
}

// Resolves symbolic links so that two spellings of one file share a table key. A path that
// realpath rejects, such as a missing file, comes back unchanged and is left for dlopen to refuse.
std::string Canonical(const std::string& path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}

struct Loaded {
  void* handle;
  DllGetClassObjectFn getClassObject;
  // Null when the module does not export it; such a module stays loaded.
  DllCanUnloadNowFn canUnloadNow;
};

struct Servers {
  std::recursive_mutex mu;  // entry points may load further servers
  std::map<std::string, Loaded> byPath;
};

// Never deleted, so the table remains usable by code that runs during static destruction.
Servers& S() {
  static Servers* s = new Servers;
  return *s;
}

// The module links libzavcom.so, which the loader finds already in the
// process: its apartments and global interface table are this process's.
void* Open(const std::string& path, std::string* error) {
  ::dlerror();
  // RTLD_NOW reports unresolved symbols here instead of at a later call; RTLD_LOCAL keeps the
  // identically named exports of different modules apart.
  void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* e = ::dlerror();
    if (error) *error = e ? e : "cannot load";
    return nullptr;
  }
  return h;
}

std::string ToNarrow(LPCOLESTR s) { return s ? plat::WideToUtf8(std::u16string_view(s)) : ""; }

}  // namespace

// For "sub/X.Dll" dir is "sub/" and the stem has 9 - 4 - 4 = 1 character, giving "sub/libX.so"
// below the current directory.
std::string ResolveModulePath(const std::string& name) {
  std::string path = name;
  if (EndsWithDll(name)) {
    std::size_t slash = name.find_last_of('/');
    std::string dir = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
    std::string stem = name.substr(dir.size(), name.size() - dir.size() - 4);
    path = dir + "lib" + stem + ".so";
  }
  if (path.empty() || path[0] != '/') path = CurrentDir() + "/" + path;
  return path;
}

Module Module::Load(const std::string& moduleName) {
  Module m;
  m.path_ = ResolveModulePath(moduleName);
  m.handle_ = Open(m.path_, &m.error_);
  return m;
}

// Nulling the source's handle leaves one owner, so dlclose runs once.
Module::Module(Module&& o) noexcept
    : handle_(std::exchange(o.handle_, nullptr)),
      path_(std::move(o.path_)),
      error_(std::move(o.error_)) {}

Module& Module::operator=(Module&& o) noexcept {
  if (this != &o) {
    if (handle_) ::dlclose(handle_);
    handle_ = std::exchange(o.handle_, nullptr);
    path_ = std::move(o.path_);
    error_ = std::move(o.error_);
  }
  return *this;
}

Module::~Module() {
  if (handle_) ::dlclose(handle_);
}

void* Module::Symbol(const char* name) const { return handle_ ? ::dlsym(handle_, name) : nullptr; }

std::string ModuleFileName(const void* address) {
  Dl_info info;
  if (!::dladdr(address, &info) || !info.dli_fname || !*info.dli_fname) return {};
  return Canonical(info.dli_fname);
}

bool IsModuleLoaded(const std::string& path) {
  std::lock_guard lock(S().mu);
  return S().byPath.count(Canonical(ResolveModulePath(path))) > 0;
}

}  // namespace plat::com

using namespace plat::com;

HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsContext, void*, REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (detail::Rt().Current() == ApartmentKind::kNone) return CO_E_NOTINITIALIZED;
  // Only this bit matters: CLSCTX_ALL (0x17) passes, CLSCTX_LOCAL_SERVER (0x4) does not.
  if (!(clsContext & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
  Registry reg = LoadRegistry();
  auto server = reg.GetValue("CLSID\\" + FormatGuid(clsid) + "\\InprocServer32");
  if (!server || server->empty()) return REGDB_E_CLASSNOTREG;
  const std::string path = Canonical(ResolveModulePath(*server));

  // Held until getClassObject returns, so CoFreeUnusedLibraries on another thread cannot unload
  // the module between lookup and call.
  std::lock_guard lock(S().mu);
  auto it = S().byPath.find(path);
  if (it == S().byPath.end()) {
    void* h = Open(path, nullptr);
    if (!h) return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    Loaded l{h, reinterpret_cast<DllGetClassObjectFn>(::dlsym(h, "DllGetClassObject")),
             reinterpret_cast<DllCanUnloadNowFn>(::dlsym(h, "DllCanUnloadNow"))};
    // Closed without being entered in the table, so the next request opens the file again.
    if (!l.getClassObject) {
      ::dlclose(h);
      return CO_E_ERRORINDLL;
    }
    it = S().byPath.emplace(path, l).first;
  }
  return it->second.getClassObject(clsid, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsContext, REFIID riid,
                         void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  // Answered before any registry lookup; clsContext and outer are ignored here.
  if (IsEqualCLSID(clsid, CLSID_StdGlobalInterfaceTable))
    return GlobalInterfaceTable()->QueryInterface(riid, ppv);
  ComPtr<IClassFactory> factory;
  HRESULT hr = CoGetClassObject(clsid, clsContext, nullptr, IID_IClassFactory, factory.put_void());
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(outer, riid, ppv);
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
  if (!progId || !clsid) return E_INVALIDARG;
  std::string name = ToNarrow(progId);
  if (name.empty()) return CO_E_CLASSSTRING;
  auto value = LoadRegistry().GetValue(name + "\\CLSID");
  if (!value) return CO_E_CLASSSTRING;
  auto g = ParseGuid(*value);
  if (!g) return CO_E_CLASSSTRING;
  *clsid = *g;
  return S_OK;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId) {
  if (!progId) return E_INVALIDARG;
  *progId = nullptr;
  auto value = LoadRegistry().GetValue("CLSID\\" + FormatGuid(clsid) + "\\ProgID");
  // A registered class without a ProgID gets this answer too.
  if (!value) return REGDB_E_CLASSNOTREG;
  std::u16string w = plat::Utf8ToWide(*value);
  // The extra unit is the terminating null: "ab" takes 3 units, 6 bytes. The caller frees the
  // block with CoTaskMemFree.
  auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((w.size() + 1) * sizeof(OLECHAR)));
  if (!out) return E_OUTOFMEMORY;
  std::memcpy(out, w.c_str(), (w.size() + 1) * sizeof(OLECHAR));
  *progId = out;
  return S_OK;
}

void CoFreeUnusedLibraries() {
  std::lock_guard lock(S().mu);
  for (auto it = S().byPath.begin(); it != S().byPath.end();) {
    // Any answer other than S_OK, such as S_FALSE, keeps the module and its entry.
    if (it->second.canUnloadNow && it->second.canUnloadNow() == S_OK) {
      ::dlclose(it->second.handle);
      it = S().byPath.erase(it);
    } else {
      ++it;
    }
  }
}
