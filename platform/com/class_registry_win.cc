// Self-registration into the system's registry: the class keys under
// HKEY_CLASSES_ROOT, the same keys and values as the file registry holds
// elsewhere, and the type library written beside the module and registered by
// oleaut32 (which also writes its Interface keys).
#include <utility>
#include <vector>

#include "platform/com/class_registry.h"
#include "platform/com/type_info.h"

namespace plat::com {
namespace {

// One write to the registry. With keyOnly set, the key is created and name and value are ignored,
// as for Programmable, whose mere presence is the information.
struct Value {
  std::string key;
  std::string name;  // "" is the default value
  std::string value;
  bool keyOnly = false;
};

// Lists what a class needs as data, so that RegisterServer only has to write it in order. A
// registration with every optional part filled in gives 12 entries; empty ProgIDs, an empty
// threading model or a missing type library leave theirs out.
std::vector<Value> ClassValues(const ClassRegistration& cls) {
  const std::string clsid = FormatGuid(cls.clsid);
  const std::string key = "CLSID\\" + clsid;
  std::vector<Value> v{{key, "", cls.description}};
  if (!cls.progId.empty()) {
    v.push_back({key + "\\ProgID", "", cls.progId});
    v.push_back({cls.progId, "", cls.description});
    v.push_back({cls.progId + "\\CLSID", "", clsid});
  }
  if (!cls.versionIndependentProgId.empty()) {
    v.push_back({key + "\\VersionIndependentProgID", "", cls.versionIndependentProgId});
    v.push_back({cls.versionIndependentProgId, "", cls.description});
    v.push_back({cls.versionIndependentProgId + "\\CLSID", "", clsid});
    // CurVer leads from the version-independent ProgID to the versioned one, so it needs both.
    if (!cls.progId.empty())
      v.push_back({cls.versionIndependentProgId + "\\CurVer", "", cls.progId});
  }
  if (cls.programmable) v.push_back({key + "\\Programmable", "", "", true});
  v.push_back({key + "\\InprocServer32", "", cls.modulePath});
  if (!cls.threadingModel.empty())
    v.push_back({key + "\\InprocServer32", "ThreadingModel", cls.threadingModel});
  if (cls.typeLib) v.push_back({key + "\\TypeLib", "", FormatGuid(*cls.typeLib)});
  return v;
}

// Creates the key with any missing parents, or opens it if it exists, and returns the first error
// code. The size passed for a string counts its terminating zero, as REG_SZ requires, and a null
// name selects the default value.
LONG Write(const Value& v) {
  HKEY key = nullptr;
  LONG rc = RegCreateKeyExA(HKEY_CLASSES_ROOT, v.key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_WRITE, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  if (!v.keyOnly)
    rc = RegSetValueExA(key, v.name.empty() ? nullptr : v.name.c_str(), 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(v.value.c_str()),
                        static_cast<DWORD>(v.value.size() + 1));
  RegCloseKey(key);
  return rc;
}

// Returns an empty string when the key is missing or the value does not fit the buffer. A GUID in
// braces takes 38 characters and fits easily.
std::string ReadDefault(const std::string& subKey) {
  char buf[256];
  LONG size = sizeof buf;
  if (RegQueryValueA(HKEY_CLASSES_ROOT, subKey.c_str(), buf, &size) != ERROR_SUCCESS) return {};
  return std::string(buf);
}

// Compares the parsed ids, not their text. If either side does not parse, the answer is false, so
// UnregisterServer leaves that ProgID alone.
bool SameGuidText(const std::string& a, const std::string& b) {
  auto ga = ParseGuid(a), gb = ParseGuid(b);
  return ga && gb && IsEqualGUID(*ga, *gb);
}

// Replaces the module's extension: "C:\app\server.dll" gives "C:\app\server.tlb". A dot counts
// only after the last slash, so "C:\app.v2\server" becomes "C:\app.v2\server.tlb" and the folder
// name stays whole.
std::wstring TypeLibFile(const std::string& modulePath) {
  std::string p = modulePath;
  const std::size_t dot = p.find_last_of('.');
  const std::size_t slash = p.find_last_of("\\/");
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) p.resize(dot);
  p += ".tlb";
  return std::wstring(p.begin(), p.end());
}

}  // namespace

// Deletes the class key first, so that no subkey of an earlier registration survives. The result
// of that is ignored because the key is normally absent the first time. The first value that fails
// to be written ends the call, before the type library is touched.
HRESULT RegisterServer(const ClassRegistration& cls, const TypeLibRegistration* lib) {
  RegDeleteTreeA(HKEY_CLASSES_ROOT, ("CLSID\\" + FormatGuid(cls.clsid)).c_str());
  for (const Value& v : ClassValues(cls))
    if (Write(v) != ERROR_SUCCESS) return SELFREG_E_CLASS;
  if (lib && lib->library) {
    if (FAILED(WriteAndRegisterTypeLib(*lib->library, TypeLibFile(lib->path))))
      return SELFREG_E_TYPELIB;
  }
  return S_OK;
}

// Reports S_OK even when there was nothing to remove, so it can be repeated. The type library is
// unregistered before its file is deleted, and TypeLibFile yields the same name that registration
// wrote.
HRESULT UnregisterServer(const ClassRegistration& cls, const TypeLibRegistration* lib) {
  const std::string clsid = FormatGuid(cls.clsid);
  for (const std::string& prog : {cls.progId, cls.versionIndependentProgId}) {
    if (prog.empty()) continue;
    // Only a ProgID that still names this class is ours to remove.
    if (SameGuidText(ReadDefault(prog + "\\CLSID"), clsid))
      RegDeleteTreeA(HKEY_CLASSES_ROOT, prog.c_str());
  }
  RegDeleteTreeA(HKEY_CLASSES_ROOT, ("CLSID\\" + clsid).c_str());
  if (lib && lib->library) {
    (void)UnregisterTypeLibrary(*lib->library);
    DeleteFileW(TypeLibFile(lib->path).c_str());
  }
  return S_OK;
}

}  // namespace plat::com
