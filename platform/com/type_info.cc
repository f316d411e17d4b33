/*
 * Answers ITypeInfo queries straight from static tables. One class describes a dispatch interface,
 * the other a coclass, and both take their refusals and release functions from a common base. Each
 * object holds just a reference to its table; descriptors and strings are allocated per call. A
 * coclass leads to its interfaces by index: the index doubles as the reference handle, and
 * resolving that handle creates the interface's own description. Name lookup and invocation go on
 * to the table dispatcher, which runs on the instance the caller supplies.
 */
#include "platform/com/type_info.h"

#include <cstdlib>
#include <cstring>

#include "platform/com/com_object.h"

namespace plat::com {
namespace {

// A null source stays a null BSTR, so a member without documentation reports none. Detach gives up
// ownership, so the receiver has to free the string.
BSTR Alloc(const char* s) { return s ? BStr::FromUtf8(s).Detach() : nullptr; }

// Shared by both kinds: the parts of ITypeInfo neither serves.
template <class Derived>
class TypeInfoBase : public ComObject<Derived, ITypeInfo> {
 public:
  using ComObject<Derived, ITypeInfo>::ComObject;

  // An unsupported query still clears its out pointer, so a caller that releases it after the
  // failure does not touch a stale value.
  HRESULT STDMETHODCALLTYPE GetTypeComp(IUnknown** p) override {
    if (p) *p = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetVarDesc(UINT, void** p) override {
    if (p) *p = nullptr;
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT STDMETHODCALLTYPE GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) override {
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT STDMETHODCALLTYPE AddressOfMember(MEMBERID, INVOKEKIND, void** p) override {
    if (p) *p = nullptr;
    return TYPE_E_ELEMENTNOTFOUND;
  }
  // Succeeds with a null string: having no marshalling text is not an error.
  HRESULT STDMETHODCALLTYPE GetMops(MEMBERID, BSTR* p) override {
    if (p) *p = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetContainingTypeLib(IUnknown** p, UINT* index) override {
    if (p) *p = nullptr;
    if (index) *index = 0;
    return E_NOTIMPL;
  }
  // Pairs with the new in both GetTypeAttr methods, so the allocation and this delete must change
  // together.
  void STDMETHODCALLTYPE ReleaseTypeAttr(TYPEATTR* a) override { delete a; }
  // Frees the parameter array too, since GetFuncDesc puts it in the same calloc block as the
  // descriptor.
  void STDMETHODCALLTYPE ReleaseFuncDesc(FUNCDESC* f) override { std::free(f); }
  void STDMETHODCALLTYPE ReleaseVarDesc(void*) override {}

 protected:
  static void Document(const char* name, const char* doc, BSTR* pName, BSTR* pDoc, DWORD* pContext,
                       BSTR* pFile) {
    if (pName) *pName = Alloc(name);
    if (pDoc) *pDoc = Alloc(doc);
    if (pContext) *pContext = 0;
    if (pFile) *pFile = nullptr;
  }
};

class DispTypeInfo final : public TypeInfoBase<DispTypeInfo> {
 public:
  DispTypeInfo(IUnknown* outer, const DispInterface& itf) : TypeInfoBase(outer), itf_(itf) {}

  HRESULT STDMETHODCALLTYPE GetTypeAttr(TYPEATTR** out) override {
    if (!out) return E_INVALIDARG;
    auto* a = new TYPEATTR{};
    a->guid = itf_.iid;
    a->lcid = LOCALE_NEUTRAL;
    a->memidConstructor = MEMBERID_NIL;
    a->memidDestructor = MEMBERID_NIL;
    a->typekind = TKIND_DISPATCH;
    a->cFuncs = static_cast<WORD>(itf_.members.size());
    // Three slots from IUnknown and four from IDispatch: 56 bytes with 8-byte pointers. Table
    // members are reached through Invoke and add no slots.
    a->cbSizeVft = 7 * sizeof(void*);  // IDispatch's methods
    a->cbAlignment = alignof(void*);
    a->wTypeFlags = itf_.typeFlags;
    a->wMajorVerNum = itf_.majorVersion;
    a->wMinorVerNum = itf_.minorVersion;
    *out = a;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetFuncDesc(UINT index, FUNCDESC** out) override {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (index >= itf_.members.size()) return TYPE_E_ELEMENTNOTFOUND;
    const DispMember& m = itf_.members[index];
    const std::size_t n = m.params.size();
    // One zeroed block holds the descriptor followed by its n parameter entries, so a single free
    // releases both and fields not set below read as zero.
    void* block = std::calloc(1, sizeof(FUNCDESC) + n * sizeof(ELEMDESC));
    if (!block) return E_OUTOFMEMORY;
    auto* f = static_cast<FUNCDESC*>(block);
    auto* params = reinterpret_cast<ELEMDESC*>(static_cast<char*>(block) + sizeof(FUNCDESC));
    SHORT optional = 0;
    for (std::size_t i = 0; i < n; ++i) {
      params[i].vt = m.params[i].vt;
      params[i].wParamFlags = ParamFlagsOf(m.params[i]);
      // Counts just the optional parameters at the end, because a required one resets the run:
      // optional, required, optional goes 1, 0, 1.
      optional = (m.params[i].flags & kParamOptional) ? optional + 1 : 0;
    }
    f->memid = m.id;
    f->funckind = FUNC_DISPATCH;
    f->invkind = InvokeKindOf(m.kind);
    f->callconv = CC_STDCALL;
    f->cParams = static_cast<SHORT>(n);
    f->cParamsOpt = optional;
    f->oVft = 0;
    // Without parameters this address would lie just past the block, so null is given instead.
    f->lprgelemdescParam = n ? params : nullptr;
    // A member without a return value is described as VOID. Otherwise the return type sits in the
    // function's own element and is not counted in cParams.
    f->elemdescFunc.vt = m.retval == VT_EMPTY ? VARTYPE{VT_VOID} : m.retval;
    f->elemdescFunc.wParamFlags = m.retval == VT_EMPTY ? 0 : PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;
    *out = f;
    return S_OK;
  }

  // Slot 0 takes the member's name and the parameters follow in table order, up to cMax. With two
  // parameters and cMax 2, the caller gets the member and its first parameter. If several members
  // share an id, the first table entry answers.
  HRESULT STDMETHODCALLTYPE GetNames(MEMBERID memid, BSTR* names, UINT cMax,
                                     UINT* pcNames) override {
    if (!names || !pcNames) return E_INVALIDARG;
    *pcNames = 0;
    const DispMember* m = nullptr;
    for (const DispMember& x : itf_.members)
      if (x.id == memid) {
        m = &x;
        break;
      }
    if (!m) return TYPE_E_ELEMENTNOTFOUND;
    UINT k = 0;
    if (k < cMax) names[k++] = Alloc(m->name);
    for (const DispParam& p : m->params)
      if (k < cMax) names[k++] = Alloc(p.name);
    *pcNames = k;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetRefTypeOfImplType(UINT, HREFTYPE*) override {
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT STDMETHODCALLTYPE GetImplTypeFlags(UINT, INT*) override { return TYPE_E_ELEMENTNOTFOUND; }
  HRESULT STDMETHODCALLTYPE GetRefTypeInfo(HREFTYPE, ITypeInfo** p) override {
    if (p) *p = nullptr;
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID, void** p) override {
    if (p) *p = nullptr;
    return TYPE_E_ELEMENTNOTFOUND;
  }

  HRESULT STDMETHODCALLTYPE GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override {
    return DispGetIDsOfNames(itf_, names, count, ids);
  }

  // The instance becomes the self pointer of the table's handlers, so it has to be the object they
  // expect; only null is caught here.
  HRESULT STDMETHODCALLTYPE Invoke(void* instance, MEMBERID memid, WORD wFlags, DISPPARAMS* dp,
                                   VARIANT* result, EXCEPINFO* ei, UINT* argErr) override {
    if (!instance) return E_INVALIDARG;
    return DispInvoke(itf_, instance, memid, wFlags, dp, result, ei, argErr);
  }

  HRESULT STDMETHODCALLTYPE GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc, DWORD* ctx,
                                             BSTR* file) override {
    if (memid == MEMBERID_NIL) {
      Document(itf_.name, itf_.doc, name, doc, ctx, file);
      return S_OK;
    }
    for (const DispMember& m : itf_.members)
      if (m.id == memid) {
        Document(m.name, m.doc, name, doc, ctx, file);
        return S_OK;
      }
    return TYPE_E_ELEMENTNOTFOUND;
  }

 private:
  const DispInterface& itf_;
};

class CoClassTypeInfo final : public TypeInfoBase<CoClassTypeInfo> {
 public:
  CoClassTypeInfo(IUnknown* outer, const CoClassDesc& c) : TypeInfoBase(outer), c_(c) {}

  HRESULT STDMETHODCALLTYPE GetTypeAttr(TYPEATTR** out) override {
    if (!out) return E_INVALIDARG;
    auto* a = new TYPEATTR{};
    a->guid = c_.clsid;
    a->lcid = LOCALE_NEUTRAL;
    a->memidConstructor = MEMBERID_NIL;
    a->memidDestructor = MEMBERID_NIL;
    a->typekind = TKIND_COCLASS;
    a->cImplTypes = static_cast<WORD>(c_.interfaces.size());
    a->wTypeFlags = TYPEFLAG_FCANCREATE;
    a->wMajorVerNum = 1;
    *out = a;
    return S_OK;
  }
  // A coclass has no functions or names of its own; those belong to its interfaces, reached
  // through GetRefTypeInfo.
  HRESULT STDMETHODCALLTYPE GetFuncDesc(UINT, FUNCDESC** out) override {
    if (out) *out = nullptr;
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT STDMETHODCALLTYPE GetNames(MEMBERID, BSTR*, UINT, UINT* pc) override {
    if (pc) *pc = 0;
    return TYPE_E_ELEMENTNOTFOUND;
  }
  // The handle is the index itself, so it has meaning only for this coclass's description. With
  // two interfaces, 0 and 1 are accepted and 2 is refused.
  HRESULT STDMETHODCALLTYPE GetRefTypeOfImplType(UINT index, HREFTYPE* out) override {
    if (!out) return E_INVALIDARG;
    if (index >= c_.interfaces.size()) return TYPE_E_ELEMENTNOTFOUND;
    *out = index;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetImplTypeFlags(UINT index, INT* out) override {
    if (!out) return E_INVALIDARG;
    if (index >= c_.interfaces.size()) return TYPE_E_ELEMENTNOTFOUND;
    *out = c_.interfaces[index].implTypeFlags;
    return S_OK;
  }
  // Turns a handle from GetRefTypeOfImplType back into a table entry. The range is checked again
  // because the value comes from the caller, and the output is cleared first so that a refused
  // handle leaves null.
  HRESULT STDMETHODCALLTYPE GetRefTypeInfo(HREFTYPE ref, ITypeInfo** out) override {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (ref >= c_.interfaces.size()) return TYPE_E_ELEMENTNOTFOUND;
    return CreateDispTypeInfo(*c_.interfaces[ref].itf, out);
  }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
    return CoCreateInstanceOf(outer, riid, out);
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(LPOLESTR*, UINT, MEMBERID*) override {
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT STDMETHODCALLTYPE Invoke(void*, MEMBERID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }
  // Only the coclass itself is documented, so an id other than MEMBERID_NIL is not found.
  HRESULT STDMETHODCALLTYPE GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc, DWORD* ctx,
                                             BSTR* file) override {
    if (memid != MEMBERID_NIL) return TYPE_E_ELEMENTNOTFOUND;
    Document(c_.name, c_.doc, name, doc, ctx, file);
    return S_OK;
  }

 private:
  HRESULT CoCreateInstanceOf(IUnknown*, REFIID, void** out) {
    // Creation goes through the class factory (CoCreateInstance), not here.
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  const CoClassDesc& c_;
};

}  // namespace

HRESULT CreateDispTypeInfo(const DispInterface& itf, ITypeInfo** out) {
  return CreateComObject<DispTypeInfo>(nullptr, IID_ITypeInfo, reinterpret_cast<void**>(out), itf);
}

HRESULT CreateCoClassTypeInfo(const CoClassDesc& coclass, ITypeInfo** out) {
  return CreateComObject<CoClassTypeInfo>(nullptr, IID_ITypeInfo, reinterpret_cast<void**>(out),
                                          coclass);
}

}  // namespace plat::com
