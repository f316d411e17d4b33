/*
 * Keeps a COM-style class registry in a text file and edits it under a lock. Parse turns the text
 * into a map from lower-case key paths to keys that remember their original spelling, and
 * Serialize writes it back. Writers go through UpdateRegistry, which locks, reads, applies a
 * callback and replaces the file; RegisterServer and UnregisterServer are such callbacks built
 * from the Add and Remove key functions. Readers use LoadRegistry, which takes no lock and fills
 * gaps in the user's registry from the system folder's .reg files.
 */
#include "platform/com/class_registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "platform/base/fault_env.h"
#include "platform/base/folders.h"
#include "platform/com/module.h"
#include "platform/base/text_trim.h"

namespace plat::com {
namespace {

// Folds ASCII letters only and keeps the length, so an offset in a lower-case key also fits its
// original spelling; SubKeys relies on that.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

// "\a\\b\" -> "a\b".
std::string Normalize(const std::string& key) {
  std::string out;
  for (char c : key) {
    if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
    out.push_back(c);
  }
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

// "@" is how the file spells a key's default value; in memory its name is the empty string.
std::string ValueName(const std::string& name) { return name == "@" ? std::string() : name; }

// Line breaks are escaped because Parse reads line by line, and a raw one would split the value.
std::string Quote(const std::string& v) {
  std::string out = "\"";
  for (char c : v) {
    if (c == '\\' || c == '"') {
      out.push_back('\\');
      out.push_back(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out.push_back(c);
    }
  }
  return out + "\"";
}

// Undoes Quote. Returns false, leaving *out alone, when the text is not enclosed in quotes; Parse
// then takes it as it stands.
bool Unquote(const std::string& s, std::string* out) {
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return false;
  out->clear();
  for (std::size_t k = 1; k + 1 < s.size(); ++k) {
    char c = s[k];
    // A backslash directly before the closing quote has nothing to escape and is kept as a
    // character.
    if (c == '\\' && k + 2 < s.size()) {
      char n = s[++k];
      out->push_back(n == 'n' ? '\n' : n == 'r' ? '\r' : n);
    } else {
      out->push_back(c);
    }
  }
  return true;
}

// Creates the parent folders of file from the top down: for "/a/b/c" it makes "/a", then "/a/b".
// Folders that exist already are accepted, and a file in the root or without a slash needs none.
bool MakeFolders(const std::string& file) {
  std::size_t slash = file.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return true;
  std::string dir = file.substr(0, slash);
  for (std::size_t p = 1; p <= dir.size(); ++p) {
    if (p == dir.size() || dir[p] == '/') {
      std::string part = dir.substr(0, p);
      if (env::Mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

std::string ClsidKey(REFCLSID clsid) { return "CLSID\\" + FormatGuid(clsid); }

}  // namespace

// An environment variable that is set but empty counts as unset, and without HOME the path becomes
// relative to the current folder.
std::string ClassRegistryPath() {
  if (const char* p = std::getenv("ZAV_CLASS_REGISTRY"); p && *p) return p;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x)
    return std::string(x) + "/zav/classes.reg";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.config/zav/classes.reg";
}

std::string SystemClassesFolder() {
  if (const char* p = std::getenv("ZAV_SYSTEM_CLASSES"); p && *p) return p;
  // ZAV_SYSTEM_CLASSES_FROM_LIBDIR: the drop-in folder relative to the folder
  // this library is installed in (set by the build from the install layout).
  const std::string self = ModuleFileName(reinterpret_cast<const void*>(&SystemClassesFolder));
  // The function's own address identifies the module it lives in. When that module has no known
  // file name the result is empty, which LoadSystemClasses reads as no folder.
  if (self.empty()) return {};
  return std::filesystem::path(self)
      .parent_path()
      .append(ZAV_SYSTEM_CLASSES_FROM_LIBDIR)
      .lexically_normal()
      .string();
}

Registry Registry::Parse(const std::string& text) {
  Registry reg;
  std::istringstream in(text);
  std::string line;
  std::string current;
  bool inKey = false;
  while (std::getline(in, line)) {
    line = std::string(plat::Trim(line, plat::kSpaceTabCr));
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      current = Normalize(line.substr(1, line.size() - 2));
      // An empty header such as "[]" names no key, so the values after it are dropped until the
      // next usable header.
      inKey = !current.empty();
      if (inKey) reg.CreateKey(current);
      continue;
    }
    if (!inKey) continue;
    // The first "=" splits the line, so a=b=c gives the name a and the value b=c.
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string name(plat::Trim(std::string_view(line).substr(0, eq), plat::kSpaceTabCr));
    // Trimming comes before unquoting, so spaces inside the quotes survive.
    std::string raw(plat::Trim(std::string_view(line).substr(eq + 1), plat::kSpaceTabCr));
    std::string value;
    if (!Unquote(raw, &value)) value = raw;
    if (!name.empty()) reg.SetValue(current, name, value);
  }
  return reg;
}

Registry Registry::Load(const std::string& path) {
  std::string text;
  // A file that cannot be read gives an empty registry and no error; UpdateRegistry reads the file
  // itself to tell the two apart.
  if (!plat::ReadFile(path, text)) return Registry();
  return Parse(text);
}

std::string Registry::Serialize() const {
  std::string out = "; class registry\n";
  for (const auto& [lower, key] : keys_) {
    out += "\n[" + key.name + "]\n";
    for (const auto& [lname, nv] : key.values)
      out += (nv.first.empty() ? std::string("@") : nv.first) + "=" + Quote(nv.second) + "\n";
  }
  return out;
}

bool Registry::KeyExists(const std::string& key) const {
  return keys_.count(Lower(Normalize(key))) > 0;
}

std::optional<std::string> Registry::GetValue(const std::string& key,
                                              const std::string& name) const {
  auto it = keys_.find(Lower(Normalize(key)));
  if (it == keys_.end()) return std::nullopt;
  auto v = it->second.values.find(Lower(ValueName(name)));
  if (v == it->second.values.end()) return std::nullopt;
  return v->second.second;
}

// Returns only direct children, in their original spelling. With CLSID\{A} and CLSID\{A}\ProgID
// stored, asking for CLSID gives just {A}. An empty key gives nothing, since stored paths do not
// begin with a backslash.
std::vector<std::string> Registry::SubKeys(const std::string& key) const {
  std::string prefix = Lower(Normalize(key)) + "\\";
  std::vector<std::string> out;
  for (auto it = keys_.lower_bound(prefix); it != keys_.end(); ++it) {
    // The map is sorted, so keys sharing the prefix are adjacent and the first mismatch ends the
    // search.
    if (it->first.compare(0, prefix.size(), prefix) != 0) break;
    if (it->first.find('\\', prefix.size()) == std::string::npos)
      out.push_back(it->second.name.substr(prefix.size()));
  }
  return out;
}

// Merges value by value, and what is already here wins. A key present in both registries keeps its
// values and gains only those it lacks.
void Registry::AddMissing(const Registry& other) {
  for (const auto& [lower, key] : other.keys_) {
    auto& mine = keys_[lower];
    if (mine.name.empty()) mine.name = key.name;
    for (const auto& [lname, nv] : key.values) mine.values.emplace(lname, nv);
  }
}

// Creates every ancestor too: "A\B\C" makes "A", "A\B" and "A\B\C". A key that exists keeps the
// spelling it was first given.
void Registry::CreateKey(const std::string& key) {
  std::string path = Normalize(key);
  for (std::size_t p = 0; p <= path.size(); ++p) {
    if (p != path.size() && path[p] != '\\') continue;
    std::string part = path.substr(0, p);
    if (part.empty()) continue;
    auto& k = keys_[Lower(part)];
    if (k.name.empty()) k.name = part;
  }
}

void Registry::SetValue(const std::string& key, const std::string& name, const std::string& value) {
  CreateKey(key);
  std::string n = ValueName(name);
  auto& k = keys_[Lower(Normalize(key))];
  auto& slot = k.values[Lower(n)];
  // A later write in different case changes the value but not the stored spelling of its name.
  if (slot.first.empty()) slot.first = n;
  slot.second = value;
}

bool Registry::DeleteValue(const std::string& key, const std::string& name) {
  auto it = keys_.find(Lower(Normalize(key)));
  return it != keys_.end() && it->second.values.erase(Lower(ValueName(name))) > 0;
}

bool Registry::DeleteTree(const std::string& key) {
  std::string lower = Lower(Normalize(key));
  // An empty path is refused, so a blank name cannot be taken for the root of everything.
  if (lower.empty()) return false;
  auto it = keys_.find(lower);
  if (it == keys_.end()) return false;
  keys_.erase(it);
  // Children are not next to their parent in the map ("a.b" sorts between
  // "a" and "a\x"), so look them up by prefix.
  std::string prefix = lower + "\\";
  it = keys_.lower_bound(prefix);
  while (it != keys_.end() && it->first.compare(0, prefix.size(), prefix) == 0)
    it = keys_.erase(it);
  return true;
}

// Runs change on the current contents while holding an exclusive lock from before the read until
// after the write, so concurrent updates do not overwrite each other. If change returns false
// nothing is written and the result is still S_OK. The callback must not update the same file
// through this function again: the second call would wait for the lock the first one holds.
HRESULT UpdateRegistry(const std::function<bool(Registry&)>& change, const std::string& path) {
  const std::string file = path.empty() ? ClassRegistryPath() : path;
  if (!MakeFolders(file)) return REGDB_E_WRITEREGDB;
  const std::string lockPath = file + ".lock";
  int fd = env::Open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return REGDB_E_WRITEREGDB;
  // A signal can interrupt the wait for the lock, so only other errors give up.
  while (env::Flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd);
      return REGDB_E_WRITEREGDB;
    }
  }
  HRESULT hr = S_OK;
  Registry reg;
  struct stat st;
  // A file that does not exist yet starts as an empty registry. One that exists but cannot be read
  // is an error, because going on would replace its contents with only the new keys.
  if (::stat(file.c_str(), &st) == 0) {
    std::string text;
    if (!plat::ReadFile(file, text))
      hr = REGDB_E_READREGDB;
    else
      reg = Registry::Parse(text);
  }
  if (SUCCEEDED(hr) && change(reg)) {
    if (!plat::WriteFileAtomic(file, reg.Serialize(), 0600)) hr = REGDB_E_WRITEREGDB;
  }
  ::flock(fd, LOCK_UN);
  ::close(fd);
  return hr;
}

namespace {

// Values that name a module file: CLSID\{...}\InprocServer32 and
// TypeLib\{...}\<version>\<lcid>\win32 (default values).
bool IsModulePathKey(const std::string& lowerKey) {
  // Expects a key already in lower case. The size check keeps the subtraction from wrapping on
  // keys shorter than the tail.
  auto endsWith = [&](const char* tail) {
    const std::size_t n = std::char_traits<char>::length(tail);
    return lowerKey.size() >= n && lowerKey.compare(lowerKey.size() - n, n, tail) == 0;
  };
  return (lowerKey.rfind("clsid\\", 0) == 0 && endsWith("\\inprocserver32")) ||
         (lowerKey.rfind("typelib\\", 0) == 0 && endsWith("\\win32"));
}

}  // namespace

Registry LoadSystemClasses(const std::string& folder) {
  Registry out;
  if (folder.empty()) return out;
  std::error_code ec;
  std::vector<std::string> files;
  // With the error code passed in, a folder that cannot be opened yields no entries instead of
  // throwing.
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.path().extension() == ".reg" && e.is_regular_file(ec)) files.push_back(e.path());
  // Directory order is unspecified. Sorting fixes which file wins when two define the same value:
  // the one whose name sorts first, as AddMissing keeps earlier entries.
  std::sort(files.begin(), files.end());
  for (const std::string& file : files) {
    Registry one = Registry::Load(file);
    for (auto& [lower, key] : one.keys_) {
      if (!IsModulePathKey(lower)) continue;
      // A relative module path is taken from the drop-in folder, not the process's current one: in
      // /usr/share/x, "../lib/a.so" becomes /usr/share/lib/a.so.
      auto v = key.values.find("");
      if (v != key.values.end() && !v->second.second.empty() && v->second.second[0] != '/')
        v->second.second =
            (std::filesystem::path(folder) / v->second.second).lexically_normal().string();
    }
    out.AddMissing(one);
  }
  return out;
}

Registry LoadRegistry(const std::string& path) {
  // An explicit path is read alone, without the system classes.
  if (!path.empty()) return Registry::Load(path);
  Registry reg = Registry::Load(ClassRegistryPath());
  // The user's file is loaded first and so overrides the system classes. The merge is per value,
  // so a user's class key that lacks a value can still take it from the system's key.
  reg.AddMissing(LoadSystemClasses(SystemClassesFolder()));
  return reg;
}

void AddClassKeys(Registry& reg, const ClassRegistration& cls) {
  const std::string key = ClsidKey(cls.clsid);
  const std::string clsid = FormatGuid(cls.clsid);
  // Clearing the class key first removes leftovers of an earlier registration, such as a
  // ThreadingModel no longer given. The ProgID keys are only written over, so other subkeys there
  // stay.
  reg.DeleteTree(key);
  reg.SetValue(key, "", cls.description);
  if (!cls.progId.empty()) {
    reg.SetValue(key + "\\ProgID", "", cls.progId);
    reg.SetValue(cls.progId, "", cls.description);
    reg.SetValue(cls.progId + "\\CLSID", "", clsid);
  }
  if (!cls.versionIndependentProgId.empty()) {
    reg.SetValue(key + "\\VersionIndependentProgID", "", cls.versionIndependentProgId);
    reg.SetValue(cls.versionIndependentProgId, "", cls.description);
    reg.SetValue(cls.versionIndependentProgId + "\\CLSID", "", clsid);
    if (!cls.progId.empty())
      reg.SetValue(cls.versionIndependentProgId + "\\CurVer", "", cls.progId);
  }
  if (cls.programmable) reg.CreateKey(key + "\\Programmable");
  reg.SetValue(key + "\\InprocServer32", "", cls.modulePath);
  if (!cls.threadingModel.empty())
    reg.SetValue(key + "\\InprocServer32", "ThreadingModel", cls.threadingModel);
  if (cls.typeLib) reg.SetValue(key + "\\TypeLib", "", FormatGuid(*cls.typeLib));
}

void RemoveClassKeys(Registry& reg, const ClassRegistration& cls) {
  const std::string clsid = Lower(FormatGuid(cls.clsid));
  for (const std::string& prog : {cls.progId, cls.versionIndependentProgId}) {
    if (prog.empty()) continue;
    auto owner = reg.GetValue(prog + "\\CLSID");
    // A ProgID is removed only while it still points at this class, so one since claimed by
    // another class survives. Both sides are lower-cased because GUID text may differ in case.
    if (owner && Lower(*owner) == clsid) reg.DeleteTree(prog);
  }
  reg.DeleteTree(ClsidKey(cls.clsid));
}

void AddTypeLibKeys(Registry& reg, const TypeLibRegistration& lib) {
  const std::string libid = FormatGuid(lib.libid);
  const std::string key = "TypeLib\\" + libid + "\\" + lib.version;
  // Clears this version only; other registered versions of the library are kept.
  reg.DeleteTree(key);
  reg.SetValue(key, "", lib.helpString);
  char lcid[16];
  // The locale is written in hexadecimal without a prefix: 1033 becomes "409" and 0 stays "0".
  std::snprintf(lcid, sizeof lcid, "%x", static_cast<unsigned>(lib.lcid));
  reg.SetValue(key + "\\" + lcid + "\\win32", "", lib.path);
  reg.SetValue(key + "\\FLAGS", "", "0");
  // The help folder is the path up to its last slash: "/opt/x/a.tlb" gives "/opt/x", and a bare
  // file name gives an empty string.
  std::string dir = lib.path.substr(
      0, lib.path.find_last_of('/') == std::string::npos ? 0 : lib.path.find_last_of('/'));
  reg.SetValue(key + "\\HELPDIR", "", dir);
  for (const TypeLibInterface& itf : lib.interfaces) {
    const std::string ikey = "Interface\\" + FormatGuid(itf.iid);
    reg.DeleteTree(ikey);
    reg.SetValue(ikey, "", itf.name);
    // The automation marshaller, as for every dispatch and dual interface.
    reg.SetValue(ikey + "\\ProxyStubClsid32", "", "{00020424-0000-0000-C000-000000000046}");
    reg.SetValue(ikey + "\\TypeLib", "", libid);
    reg.SetValue(ikey + "\\TypeLib", "Version", lib.version);
  }
}

void RemoveTypeLibKeys(Registry& reg, const TypeLibRegistration& lib) {
  const std::string libKey = "TypeLib\\" + FormatGuid(lib.libid);
  reg.DeleteTree(libKey + "\\" + lib.version);
  // The library's own key goes only once its last version is gone.
  if (reg.KeyExists(libKey) && reg.SubKeys(libKey).empty()) reg.DeleteTree(libKey);
  for (const TypeLibInterface& itf : lib.interfaces)
    reg.DeleteTree("Interface\\" + FormatGuid(itf.iid));
}

// Class and type library are written in one update, so a reader does not find one registered
// without the other. With no path given, the change goes to the user's registry, never to the
// system folder.
HRESULT RegisterServer(const ClassRegistration& cls, const TypeLibRegistration* lib) {
  return UpdateRegistry([&](Registry& reg) {
    AddClassKeys(reg, cls);
    if (lib) AddTypeLibKeys(reg, *lib);
    return true;
  });
}

HRESULT UnregisterServer(const ClassRegistration& cls, const TypeLibRegistration* lib) {
  return UpdateRegistry([&](Registry& reg) {
    RemoveClassKeys(reg, cls);
    if (lib) RemoveTypeLibKeys(reg, *lib);
    // Returns true even when no key was found, so the file is rewritten and unregistering an
    // absent class still succeeds.
    return true;
  });
}

}  // namespace plat::com
