// The class registry: the stand-in for HKEY_CLASSES_ROOT, kept in one text
// file per user.
//
// Path: $ZAV_CLASS_REGISTRY, else $XDG_CONFIG_HOME/zav/classes.reg, else
// ~/.config/zav/classes.reg. The file holds one section per key, keys written
// with '\' between their parts ("CLSID\{...}\InprocServer32"), and under it
// the key's values, "@" naming the default value:
//
//   [CLSID\{3E9D1B27-5C40-4F61-8A2E-7B0C91D4E358}\InprocServer32]
//   @="/opt/app/libVonaril.so"
//   ThreadingModel="Apartment"
//
// Values are quoted with \\ and \" escapes. Key and value names compare
// without regard to ASCII case, as the registry does. A key's parents exist
// whenever it does.
//
// Registrations for every user: drop-in files in the same format ("*.reg",
// one per installed component, owned by its package) in the system classes
// folder, $ZAV_SYSTEM_CLASSES, else share/zav/classes.d of the prefix the
// runtime is installed in (/usr/share/zav/classes.d for the packages). A
// lookup reads the per-user file first; keys and values it lacks come from
// the drop-ins, read in name order (the first file that has a value wins).
// A relative module path in a drop-in (InprocServer32, a type library's
// win32 path) is taken from the drop-in's folder, never from the current one,
// so that an unpacked tree works wherever it lies. Removing the file
// unregisters the component; regsvr32 never writes there.
//
// A Registry object is a snapshot, used by one thread. Update() is the way to
// change the file: it takes an exclusive lock beside the file (so that
// processes do not lose each other's changes), reads it, applies the change
// and replaces the file atomically.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/guid.h"

namespace plat::com {

struct TypeLibDesc;

// Windows: the system's registry (HKEY_CLASSES_ROOT) through
// RegisterServer/UnregisterServer; the file registry below is this
// platform's own.
#ifndef _WIN32
std::string ClassRegistryPath();
std::string SystemClassesFolder();

class Registry {
 public:
  // Empty when the file does not exist; lines it cannot read are skipped.
  static Registry Load(const std::string& path);
  static Registry Parse(const std::string& text);
  std::string Serialize() const;

  bool KeyExists(const std::string& key) const;
  // name "" (or "@") is the default value.
  std::optional<std::string> GetValue(const std::string& key, const std::string& name = "") const;
  std::vector<std::string> SubKeys(const std::string& key) const;  // names of direct children

  // Adds the keys and values of other that this registry lacks.
  void AddMissing(const Registry& other);

  void CreateKey(const std::string& key);
  void SetValue(const std::string& key, const std::string& name, const std::string& value);
  bool DeleteValue(const std::string& key, const std::string& name);
  // Removes the key with everything below it; false when it did not exist.
  bool DeleteTree(const std::string& key);

 private:
  friend Registry LoadSystemClasses(const std::string& folder);
  struct Key {
    std::string name;  // as first written
    std::map<std::string, std::pair<std::string, std::string>>
        values;  // lower name -> (name, value)
  };
  std::map<std::string, Key> keys_;  // lower-cased path -> key
};

// Locked read-modify-write of the file at path (default: ClassRegistryPath()).
// change returns false to leave the file as it was. REGDB_E_WRITEREGDB when
// the file cannot be locked or written, REGDB_E_READREGDB when it exists but
// cannot be read.
HRESULT UpdateRegistry(const std::function<bool(Registry&)>& change, const std::string& path = {});
// The file at path; without a path, the per-user file over the drop-ins of
// the system classes folder (what lookups see).
Registry LoadRegistry(const std::string& path = {});
// The drop-ins of one folder, merged as described above.
Registry LoadSystemClasses(const std::string& folder);

#endif  // !_WIN32

// What self-registration writes for one creatable class.
struct ClassRegistration {
  CLSID clsid;
  std::string description;               // default value of CLSID\{clsid} and the ProgIDs
  std::string progId;                    // may be empty
  std::string versionIndependentProgId;  // may be empty
  std::string modulePath;                // InprocServer32 default value
  std::string threadingModel = "Apartment";
  std::optional<GUID> typeLib;
  bool programmable = true;
};

// CLSID\{clsid} (replaced whole) with ProgID, VersionIndependentProgID,
// Programmable, InprocServer32 (+ ThreadingModel) and TypeLib; the ProgID key
// with CLSID; the version-independent ProgID with CLSID and CurVer.
#ifndef _WIN32
void AddClassKeys(Registry& reg, const ClassRegistration& cls);
// Removes CLSID\{clsid} and the ProgID keys whose CLSID is this class. The
// CLSID key itself and other classes stay.
void RemoveClassKeys(Registry& reg, const ClassRegistration& cls);

#endif  // !_WIN32

struct TypeLibInterface {
  IID iid;
  std::string name;
};

struct TypeLibRegistration {
  GUID libid;
  std::string version;  // "1.2"
  LCID lcid = 0;
  std::string helpString;
  std::string path;                          // the module holding the library
  std::vector<TypeLibInterface> interfaces;  // dispatch and dual interfaces
  // The library itself, for a platform that registers a type library file
  // (Windows: written beside the module as <module>.tlb).
  const TypeLibDesc* library = nullptr;
};

#ifndef _WIN32
// TypeLib\{libid}\<version> = help string, \<lcid>\win32 = path, FLAGS, HELPDIR;
// Interface\{iid} = name with ProxyStubClsid32 and TypeLib (+ Version).
void AddTypeLibKeys(Registry& reg, const TypeLibRegistration& lib);
// Removes TypeLib\{libid}\<version> (and TypeLib\{libid} once empty) and the
// Interface keys of the library.
void RemoveTypeLibKeys(Registry& reg, const TypeLibRegistration& lib);

#endif  // !_WIN32

// Convenience: the two steps as locked updates of the default file (Windows:
// the class keys in HKEY_CLASSES_ROOT and the type library through
// RegisterTypeLib).
HRESULT RegisterServer(const ClassRegistration& cls, const TypeLibRegistration* lib);
HRESULT UnregisterServer(const ClassRegistration& cls, const TypeLibRegistration* lib);

}  // namespace plat::com
