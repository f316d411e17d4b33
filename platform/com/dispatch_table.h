// Compiled-in type information: a dispatch interface described as a table of
// members, and the engine that serves IDispatch (GetIDsOfNames, Invoke),
// ITypeInfo (type_info.h) and event firing from that one table.
//
// A member lists its parameters in declaration order. A parameter's vt is the
// type the member's code receives: a value type for an input, VT_BYREF|x for
// an output (the code then gets a VT x value to fill in, which the engine
// writes back to the caller's by-reference argument). A pure output
// (kParamOut) starts as an empty value of its type; an in/out one
// (kParamIn | kParamOut) starts with the caller's value, and code that
// replaces a string there frees the old one. The [out, retval]
// parameter is not in the list: its type is the member's `retval` and its name
// `retvalName`; the code writes it into `result`. VT_VARIANT takes any value
// unconverted.
//
// The member's code is a thunk `HRESULT invoke(void* self, VARIANT* args,
// VARIANT* result)`: args[i] is parameter i, converted to its declared type;
// result is preset to an empty value of the retval type. The same thunk is
// called by IDispatch::Invoke, ITypeInfo::Invoke and any C++ caller that goes
// through CallMember, so one table serves all three. `self` is what the
// caller passes; ITypeInfo::Invoke hands over its pvInstance, which a host
// sets to the interface pointer of the table's interface. So an object's
// IDispatch::Invoke should pass that same pointer (static_cast<IThing*>(this))
// and its thunks cast back from it.
//
// The tables are constant data (static storage) read by any thread; the
// engine keeps no state. Invoke runs on the caller's thread.
#pragma once

#include <cstdint>
#include <span>

#include "platform/com/dispatch.h"

namespace plat::com {

enum class MemberKind : std::uint8_t { kMethod, kPropGet, kPropPut };

// Parameter flags.
inline constexpr std::uint8_t kParamIn = 0x1;
inline constexpr std::uint8_t kParamOut = 0x2;
inline constexpr std::uint8_t kParamOptional = 0x4;  // trailing only

struct DispParam {
  const char* name;
  VARTYPE vt;
  std::uint8_t flags = kParamIn;
};

using MemberThunk = HRESULT (*)(void* self, VARIANT* args, VARIANT* result);

struct DispMember {
  const char* name;
  DISPID id;
  MemberKind kind;
  std::span<const DispParam> params;
  VARTYPE retval = VT_EMPTY;  // VT_EMPTY: the member returns nothing
  const char* retvalName = nullptr;
  MemberThunk invoke = nullptr;  // null for members of outgoing (event) interfaces
  const char* doc = nullptr;
};

struct DispInterface {
  const char* name;
  IID iid;
  std::span<const DispMember> members;
  const char* doc = nullptr;
  WORD typeFlags = TYPEFLAG_FDISPATCHABLE;  // TYPEFLAG_FDUAL for dual interfaces
  WORD majorVersion = 1;
  WORD minorVersion = 0;
};

// Members by name: case-insensitive (ASCII); nullptr when absent. A property
// with both get and put has two members of one DISPID and name; either is
// returned.
const DispMember* FindMember(const DispInterface& itf, std::u16string_view name);
// The member of id whose kind fits wFlags (DISPATCH_* bits); nullptr when none.
const DispMember* FindMember(const DispInterface& itf, DISPID id, WORD wFlags);

// IDispatch::GetIDsOfNames: names[0] is the member, names[1..] its parameter
// names (ids are the 0-based parameter positions). Unknown names get
// DISPID_UNKNOWN and the result DISP_E_UNKNOWNNAME.
HRESULT DispGetIDsOfNames(const DispInterface& itf, LPOLESTR* names, UINT count, DISPID* ids);

// IDispatch::Invoke on self. Checks:
//   no member of id and kind                 DISP_E_MEMBERNOTFOUND
//   fewer or more arguments than the member   DISP_E_BADPARAMCOUNT
//   a named argument that is no parameter     DISP_E_PARAMNOTFOUND (*puArgErr = its index)
//   a required argument missing              DISP_E_PARAMNOTOPTIONAL
//   an argument not convertible               DISP_E_TYPEMISMATCH (*puArgErr = its index)
// Indices are positions in pDispParams->rgvarg. An output parameter takes a
// by-reference argument of its type (or VT_BYREF|VT_VARIANT); a by-value
// argument is accepted and gets no write-back. A property put takes its value
// as the named DISPID_PROPERTYPUT argument or as the last positional one. A
// failing thunk result is returned as DISP_E_EXCEPTION with the thunk's code
// in pExcepInfo->scode (and bstrSource = the interface name); when the thunk
// left an error object on the thread (SetErrorInfo), it is taken and gives
// bstrDescription (and bstrSource, when it names one).
HRESULT DispInvoke(const DispInterface& itf, void* self, DISPID id, WORD wFlags,
                   DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                   UINT* puArgErr);

// Direct C++ call of a member with arguments in declaration order (no
// reversal, no named arguments), through the same conversions.
HRESULT CallMember(const DispMember& member, void* self, std::span<VARIANT> args, VARIANT* result);

// Events: the values of one firing of an outgoing-interface member, converted
// to the member's parameter types, in declaration order.
class EventArgs {
 public:
  explicit EventArgs(const DispMember& member) : member_(member) {}
  EventArgs(const EventArgs&) = delete;
  EventArgs& operator=(const EventArgs&) = delete;
  ~EventArgs();

  EventArgs& Add(LONG value);
  // A text that cannot be allocated is passed as VT_ERROR E_OUTOFMEMORY.
  EventArgs& Add(std::u16string_view text);
  // Copied as is (then converted to the parameter's type when fired).
  EventArgs& Add(const VARIANT& value);

  const DispMember& member() const { return member_; }
  std::size_t size() const { return count_; }
  const VARIANT* data() const { return values_; }

 private:
  static constexpr std::size_t kMax = 32;
  const DispMember& member_;
  VARIANT values_[kMax];
  std::size_t count_ = 0;
  bool overflow_ = false;
  friend HRESULT FireEvent(IDispatch* sink, const EventArgs& args);
};

// Calls sink->Invoke(member id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD)
// with the values converted to the member's parameter types and reversed as
// DISPPARAMS wants them, no named arguments and no result, exception or
// argument-error output. E_INVALIDARG when the number of values is not the
// member's parameter count; DISP_E_TYPEMISMATCH when a value cannot be
// converted; otherwise what the sink returned.
HRESULT FireEvent(IDispatch* sink, const EventArgs& args);

}  // namespace plat::com
