// The type information of the tables as the system's own: a type library is
// built from them with ICreateTypeLib2 (in memory for ITypeInfo, written to a
// .tlb file and registered for DllRegisterServer), so that a host reads the
// same DISPIDs, names, parameters and coclass through oleaut32.
#include <map>
#include <mutex>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/com/type_info.h"

namespace plat::com {
namespace {

// stdole2, whose IDispatch every dispatch interface derives from.
constexpr GUID kLibIdStdOle = {0x00020430, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

#ifdef _WIN64
constexpr SYSKIND kSysKind = SYS_WIN64;
#else
constexpr SYSKIND kSysKind = SYS_WIN32;
#endif

// Null gives an empty string. Copying unit by unit is enough because wchar_t on Windows is 16 bits
// wide, like char16_t.
std::wstring Wide(const char* s) {
  if (!s) return {};
  std::u16string w = plat::Utf8ToWide(s);
  return std::wstring(w.begin(), w.end());
}

// Builds one library in a fixed order: Begin first, as it creates lib_ and finds the IDispatch
// description that interfaces derive from, then AddInterface or AddCoClass. Nothing is written to
// disk until a caller runs SaveAllChanges on lib().
class LibraryBuilder {
 public:
  HRESULT Begin(const wchar_t* file, const char* name, const GUID* libid, WORD major, WORD minor,
                LCID lcid, const char* doc) {
    HRESULT hr = CreateTypeLib2(kSysKind, file, lib_.put());
    if (FAILED(hr)) return hr;
    const std::wstring n = Wide(name);
    lib_->SetName(const_cast<LPOLESTR>(n.c_str()));
    if (libid) lib_->SetGuid(*libid);
    lib_->SetVersion(major, minor);
    lib_->SetLcid(lcid);
    if (doc) {
      const std::wstring d = Wide(doc);
      lib_->SetDocString(const_cast<LPOLESTR>(d.c_str()));
    }
    ComPtr<ITypeLib> stdole;
    hr = LoadRegTypeLib(kLibIdStdOle, 2, 0, LOCALE_NEUTRAL, stdole.put());
    if (FAILED(hr)) return hr;
    return stdole->GetTypeInfoOfGuid(IID_IDispatch, dispatch_.put());
  }

  HRESULT AddInterface(const DispInterface& itf, ComPtr<ITypeInfo>* out) {
    // A table already added is reused, so a coclass listing it twice does not create a second type
    // with the same name and IID.
    auto found = interfaces_.find(&itf);
    if (found != interfaces_.end()) {
      *out = found->second;
      return S_OK;
    }
    ComPtr<ICreateTypeInfo> ti;
    const std::wstring name = Wide(itf.name);
    HRESULT hr = lib_->CreateTypeInfo(const_cast<LPOLESTR>(name.c_str()), TKIND_DISPATCH, ti.put());
    if (FAILED(hr)) return hr;
    ti->SetGuid(itf.iid);
    ti->SetVersion(itf.majorVersion, itf.minorVersion);
    // The vtable half of a dual interface is not described: callers in
    // other apartments reach it through IDispatch, as everywhere here.
    ti->SetTypeFlags(static_cast<UINT>((itf.typeFlags & ~TYPEFLAG_FDUAL) | TYPEFLAG_FDISPATCHABLE));
    if (itf.doc) {
      const std::wstring d = Wide(itf.doc);
      ti->SetDocString(const_cast<LPOLESTR>(d.c_str()));
    }
    // A type refers to another through a handle of its own, so the IDispatch description is
    // imported first and its handle then becomes the base.
    HREFTYPE base = 0;
    if (FAILED(hr = ti->AddRefTypeInfo(dispatch_.get(), &base)) ||
        FAILED(hr = ti->AddImplType(0, base)))
      return hr;
    UINT index = 0;
    for (const DispMember& m : itf.members) {
      if (FAILED(hr = AddMember(ti.get(), index++, m))) return hr;
    }
    if (FAILED(hr = ti->LayOut())) return hr;
    ComPtr<ITypeInfo> info;
    if (FAILED(hr = ti->QueryInterface(IID_ITypeInfo, info.put_void()))) return hr;
    // Remembered only after layout has succeeded, so a half-built type is not reused.
    interfaces_[&itf] = info;
    *out = std::move(info);
    return S_OK;
  }

  HRESULT AddCoClass(const CoClassDesc& cc, ComPtr<ITypeInfo>* out) {
    ComPtr<ICreateTypeInfo> ti;
    const std::wstring name = Wide(cc.name);
    HRESULT hr = lib_->CreateTypeInfo(const_cast<LPOLESTR>(name.c_str()), TKIND_COCLASS, ti.put());
    if (FAILED(hr)) return hr;
    ti->SetGuid(cc.clsid);
    ti->SetTypeFlags(TYPEFLAG_FCANCREATE);
    if (cc.doc) {
      const std::wstring d = Wide(cc.doc);
      ti->SetDocString(const_cast<LPOLESTR>(d.c_str()));
    }
    UINT index = 0;
    for (const CoClassInterface& ci : cc.interfaces) {
      ComPtr<ITypeInfo> itf;
      HREFTYPE ref = 0;
      // Each step needs the one before: the interface's description, a handle to it, the
      // implemented type at index, then that entry's flags.
      if (FAILED(hr = AddInterface(*ci.itf, &itf)) ||
          FAILED(hr = ti->AddRefTypeInfo(itf.get(), &ref)) ||
          FAILED(hr = ti->AddImplType(index, ref)) ||
          FAILED(hr = ti->SetImplTypeFlags(index, ci.implTypeFlags)))
        return hr;
      ++index;
    }
    if (FAILED(hr = ti->LayOut())) return hr;
    return ti->QueryInterface(IID_ITypeInfo, out->put_void());
  }

  ICreateTypeLib2* lib() const { return lib_.get(); }

 private:
  static HRESULT AddMember(ICreateTypeInfo* ti, UINT index, const DispMember& m) {
    const std::size_t n = m.params.size();
    // Both arrays get their full size up front, because by-reference entries point into pointees
    // and growth would move them.
    std::vector<TYPEDESC> pointees(n);
    std::vector<ELEMDESC> params(n);
    for (std::size_t k = 0; k < n; ++k) {
      const DispParam& p = m.params[k];
      ELEMDESC& e = params[k];
      // A by-reference parameter is described as a pointer to its base type: VT_BYREF | VT_BSTR
      // becomes VT_PTR with a pointee of VT_BSTR.
      if (p.vt & VT_BYREF) {
        pointees[k].vt = static_cast<VARTYPE>(p.vt & ~VT_BYREF);
        e.tdesc.vt = VT_PTR;
        e.tdesc.lptdesc = &pointees[k];
      } else {
        e.tdesc.vt = p.vt;
      }
      e.paramdesc.wParamFlags = ParamFlagsOf(p);
    }
    FUNCDESC fd{};
    fd.memid = m.id;
    fd.funckind = FUNC_DISPATCH;
    fd.invkind = InvokeKindOf(m.kind);
    fd.callconv = CC_STDCALL;
    fd.cParams = static_cast<SHORT>(n);
    fd.lprgelemdescParam = n ? params.data() : nullptr;
    fd.elemdescFunc.tdesc.vt = m.retval == VT_EMPTY ? VARTYPE{VT_VOID} : m.retval;
    HRESULT hr = ti->AddFuncDesc(index, &fd);
    if (FAILED(hr)) return hr;
    // A property put names no value parameter (its name is implied).
    std::vector<std::wstring> names{Wide(m.name)};
    // A put with an index and a value passes the member's name and the index; a put with the value
    // alone passes just the member's name.
    const std::size_t named = m.kind == MemberKind::kPropPut && n > 0 ? n - 1 : n;
    for (std::size_t k = 0; k < named; ++k) names.push_back(Wide(m.params[k].name));
    std::vector<LPOLESTR> ptrs;
    // Pointers are taken once names is complete, since a later push_back could move the strings.
    for (std::wstring& s : names) ptrs.push_back(s.data());
    if (FAILED(hr = ti->SetFuncAndParamNames(index, ptrs.data(), static_cast<UINT>(ptrs.size()))))
      return hr;
    if (m.doc) {
      std::wstring d = Wide(m.doc);
      ti->SetFuncDocString(index, d.data());
    }
    return S_OK;
  }

  ComPtr<ICreateTypeLib2> lib_;
  ComPtr<ITypeInfo> dispatch_;
  std::map<const DispInterface*, ComPtr<ITypeInfo>> interfaces_;
};

// Built once per table; the system's objects live as long as the process
// (they are oleaut32's, so they outlive an unloaded module safely).
std::mutex g_cacheMu;
// Allocated and never deleted, so no static destructor runs on the map at shutdown.
std::map<const void*, ITypeInfo*>& Cache() {
  static auto* cache = new std::map<const void*, ITypeInfo*>;
  return *cache;
}

// Returns the description stored under key, building it on first request. The lock spans the
// build, so concurrent callers cannot build the same table twice; build must therefore not come
// back here, as the mutex is not recursive. A failed build stores nothing, and the next call tries
// again.
template <class Build>
HRESULT Cached(const void* key, ITypeInfo** out, Build&& build) {
  if (!out) return E_POINTER;
  *out = nullptr;
  std::lock_guard lock(g_cacheMu);
  auto it = Cache().find(key);
  if (it == Cache().end()) {
    ComPtr<ITypeInfo> made;
    HRESULT hr = build(&made);
    if (FAILED(hr)) return hr;
    // The map takes over the reference held by made; the AddRef below gives the caller one of its
    // own.
    it = Cache().emplace(key, made.Detach()).first;
  }
  *out = it->second;
  (*out)->AddRef();
  return S_OK;
}

}  // namespace

HRESULT CreateDispTypeInfo(const DispInterface& itf, ITypeInfo** out) {
  return Cached(&itf, out, [&](ComPtr<ITypeInfo>* made) {
    LibraryBuilder b;
    // The file name is only a label here, as this path does not save. No library id is passed
    // because this library is not registered.
    HRESULT hr = b.Begin(L"memory.tlb", itf.name, nullptr, itf.majorVersion, itf.minorVersion,
                         LOCALE_NEUTRAL, nullptr);
    return SUCCEEDED(hr) ? b.AddInterface(itf, made) : hr;
  });
}

HRESULT CreateCoClassTypeInfo(const CoClassDesc& coclass, ITypeInfo** out) {
  return Cached(&coclass, out, [&](ComPtr<ITypeInfo>* made) {
    LibraryBuilder b;
    HRESULT hr = b.Begin(L"memory.tlb", coclass.name, nullptr, 1, 0, LOCALE_NEUTRAL, nullptr);
    return SUCCEEDED(hr) ? b.AddCoClass(coclass, made) : hr;
  });
}

HRESULT WriteAndRegisterTypeLib(const TypeLibDesc& lib, const std::wstring& file) {
  if (!lib.coclass) return E_INVALIDARG;
  {
    // The inner scope releases the builder and its types before the file is loaded again below.
    LibraryBuilder b;
    HRESULT hr = b.Begin(file.c_str(), lib.name, &lib.libid, lib.majorVersion, lib.minorVersion,
                         lib.lcid, lib.doc);
    ComPtr<ITypeInfo> coclass;
    if (SUCCEEDED(hr)) hr = b.AddCoClass(*lib.coclass, &coclass);
    if (SUCCEEDED(hr)) hr = b.lib()->SaveAllChanges();
    if (FAILED(hr)) return hr;
  }
  ComPtr<ITypeLib> saved;
  // REGKIND_NONE loads without registering, which leaves that to the explicit call below, where
  // the help folder can be given.
  HRESULT hr = LoadTypeLibEx(file.c_str(), REGKIND_NONE, saved.put());
  if (FAILED(hr)) return hr;
  // Keeps the part before the last separator: C:\app\x.tlb gives C:\app. A bare file name gives an
  // empty string, which is passed on as null.
  std::wstring dir = file.substr(
      0, file.find_last_of(L"\\/") == std::wstring::npos ? 0 : file.find_last_of(L"\\/"));
  return RegisterTypeLib(saved.get(), const_cast<LPOLESTR>(file.c_str()),
                         dir.empty() ? nullptr : dir.data());
}

// Id, version, language and system kind together select the registration, so they must match the
// values it was made with.
HRESULT UnregisterTypeLibrary(const TypeLibDesc& lib) {
  return UnRegisterTypeLib(lib.libid, lib.majorVersion, lib.minorVersion, lib.lcid, kSysKind);
}

}  // namespace plat::com
