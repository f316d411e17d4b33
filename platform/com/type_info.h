// ITypeInfo served from the compiled-in tables of dispatch_table.h, and the
// class information of a creatable class (for IProvideClassInfo).
//
// The objects returned are immutable and thread-safe; they refer to the
// tables, which must have static storage.
#pragma once

#include <span>
#include <string>

#include "platform/com/com_ptr.h"
#include "platform/com/connection.h"
#include "platform/com/dispatch_table.h"

namespace plat::com {

// The type information of a dispatch interface: TKIND_DISPATCH, one FUNCDESC
// per table member (index order = table order), names and documentation from
// the table; Invoke(pvInstance, ...) runs DispInvoke with self = pvInstance.
HRESULT CreateDispTypeInfo(const DispInterface& itf, ITypeInfo** out);

struct CoClassInterface {
  const DispInterface* itf;
  INT implTypeFlags;  // IMPLTYPEFLAG_FDEFAULT, IMPLTYPEFLAG_FSOURCE
};

struct CoClassDesc {
  const char* name;
  CLSID clsid;
  std::span<const CoClassInterface> interfaces;
  const char* doc = nullptr;
};

// TKIND_COCLASS: cImplTypes = the listed interfaces, GetRefTypeOfImplType(i)
// = i, GetImplTypeFlags, GetRefTypeInfo(i) = that interface's type info.
HRESULT CreateCoClassTypeInfo(const CoClassDesc& coclass, ITypeInfo** out);

// A type library: the coclass with the interfaces it lists.
struct TypeLibDesc {
  const char* name;  // "VONARILLib"
  GUID libid;
  WORD majorVersion;
  WORD minorVersion;
  LCID lcid;
  const char* doc;
  const CoClassDesc* coclass;
};

#ifdef _WIN32
// The system's type library built from the tables (ICreateTypeLib2), written
// to file and registered (RegisterTypeLib, helpDir the file's folder).
HRESULT WriteAndRegisterTypeLib(const TypeLibDesc& lib, const std::wstring& file);
HRESULT UnregisterTypeLibrary(const TypeLibDesc& lib);
#endif

// The IID of the default source interface of a coclass (for
// IProvideClassInfo2::GetGUID); GUID_NULL when none.
GUID DefaultSourceIid(const CoClassDesc& coclass);

// For hosts: the type information of the interface iid among those a class
// lists (IProvideClassInfo::GetClassInfo, then each implemented type); null
// when the class lists no such interface or gives no type information.
ComPtr<ITypeInfo> ImplementedTypeInfo(IProvideClassInfo* provider, const IID& iid);

// A table member as both builders of type information describe it: its
// invoke kind, and the PARAMFLAG_* bits of one of its parameters.
inline INVOKEKIND InvokeKindOf(MemberKind k) {
  switch (k) {
    case MemberKind::kMethod:
      return INVOKE_FUNC;
    case MemberKind::kPropGet:
      return INVOKE_PROPERTYGET;
    case MemberKind::kPropPut:
      return INVOKE_PROPERTYPUT;
  }
  return INVOKE_FUNC;
}

inline USHORT ParamFlagsOf(const DispParam& p) {
  USHORT f = 0;
  if (p.flags & kParamIn) f |= PARAMFLAG_FIN;
  if ((p.flags & kParamOut) || (p.vt & VT_BYREF)) f |= PARAMFLAG_FOUT;
  if (p.flags & kParamOptional) f |= PARAMFLAG_FOPT;
  return f;
}

}  // namespace plat::com
