// Class information read the same way on every platform.
#include "platform/com/type_info.h"

namespace plat::com {

// Returns the first interface marked both source and default, or GUID_NULL when none carries both
// flags.
GUID DefaultSourceIid(const CoClassDesc& coclass) {
  for (const CoClassInterface& ci : coclass.interfaces)
    if ((ci.implTypeFlags & IMPLTYPEFLAG_FSOURCE) && (ci.implTypeFlags & IMPLTYPEFLAG_FDEFAULT))
      return ci.itf->iid;
  return GUID_NULL;
}

ComPtr<ITypeInfo> ImplementedTypeInfo(IProvideClassInfo* provider, const IID& iid) {
  ComPtr<ITypeInfo> coclass;
  if (!provider || FAILED(provider->GetClassInfo(coclass.put())) || !coclass) return nullptr;
  TYPEATTR* attr = nullptr;
  if (FAILED(coclass->GetTypeAttr(&attr)) || !attr) return nullptr;
  // The count is copied out because attr must not be read after ReleaseTypeAttr.
  const WORD n = attr->cImplTypes;
  coclass->ReleaseTypeAttr(attr);
  for (UINT i = 0; i < n; ++i) {
    HREFTYPE ref = 0;
    ComPtr<ITypeInfo> itf;
    // An entry that cannot be resolved is skipped, so one bad reference does not hide a later
    // match.
    if (FAILED(coclass->GetRefTypeOfImplType(i, &ref)) ||
        FAILED(coclass->GetRefTypeInfo(ref, itf.put())) || !itf)
      continue;
    TYPEATTR* a = nullptr;
    if (FAILED(itf->GetTypeAttr(&a)) || !a) continue;
    const bool match = IsEqualIID(a->guid, iid);
    // The attributes are released before the match is acted on, so both outcomes give them back.
    itf->ReleaseTypeAttr(a);
    if (match) return itf;
  }
  return nullptr;
}

}  // namespace plat::com
