// Creating the object the dispatch shell drives: by ProgID through the class
// registry, or straight from a module file through its DllGetClassObject.
//
// A ShellObject owns the object's IDispatch. A module loaded for the module
// route stays loaded until the process ends, also after Release() (as a
// script host keeps its modules). Call from the thread of a single-threaded
// apartment, which must outlive the object.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/com/module.h"

namespace zavsh {

inline constexpr char kDefaultProgId[] = "Vonaril.Vonaril";
// The class of kDefaultProgId, for a module given without registration.
inline constexpr GUID kDefaultClsid = {
    0x3E9D1B27, 0x5C40, 0x4F61, {0x8A, 0x2E, 0x7B, 0x0C, 0x91, 0xD4, 0xE3, 0x58}};

struct CreateOptions {
  std::string progId = kDefaultProgId;
  std::optional<CLSID> clsid;  // overrides the ProgID
  std::string module;          // non-empty: load this module instead of the registry
};

class ShellObject {
 public:
  ShellObject() = default;
  ShellObject(const ShellObject&) = delete;
  ShellObject& operator=(const ShellObject&) = delete;
  ~ShellObject() { Release(); }

  // On failure *what says which step failed, for the message naming the
  // HRESULT.
  HRESULT Create(const CreateOptions& options, std::string* what);
  IDispatch* get() const { return object_.get(); }
  void Release();

 private:
  plat::com::ComPtr<IDispatch> object_;
  std::unique_ptr<plat::com::Module> module_;
};

}  // namespace zavsh
