// The dispatch tables of IZavAdi and _IZavAdiEvents, and the thunks that turn
// a dispatch call (arguments already converted to the declared types) into a
// vtable call.
#include <cstdint>
#include <iterator>
#include <tuple>
#include <utility>

#include "automation/zav_adi.h"

namespace vonaril {
namespace {

using plat::com::DispInterface;
using plat::com::DispMember;
using plat::com::DispParam;
using plat::com::kParamIn;
using plat::com::kParamOut;
using plat::com::MemberKind;

// How one parameter is taken from its converted VARIANT.
template <class T>
struct ArgFrom;
template <>
struct ArgFrom<LONG> {
  static LONG Get(VARIANT& v) { return v.lVal; }
};
template <>
struct ArgFrom<BSTR> {
  static BSTR Get(VARIANT& v) { return v.bstrVal; }
};
template <>
struct ArgFrom<LONG*> {
  static LONG* Get(VARIANT& v) { return &v.lVal; }
};
template <class R>
struct ArgFrom<const R*> {
  static const R* Get(VARIANT& v) {
    return reinterpret_cast<const R*>(static_cast<std::intptr_t>(v.llVal));
  }
};

// How the [out, retval] parameter is taken from the preset result.
template <class T>
struct RetFrom;
template <>
struct RetFrom<LONG*> {
  static LONG* Get(VARIANT* r) {
    r->vt = VT_I4;
    return &r->lVal;
  }
};
template <>
struct RetFrom<VARIANT*> {
  static VARIANT* Get(VARIANT* r) { return r; }
};

template <class Sig>
struct Invoker;
template <class... A>
struct Invoker<HRESULT (STDMETHODCALLTYPE IZavAdi::*)(A...)> {
  using Method = HRESULT (STDMETHODCALLTYPE IZavAdi::*)(A...);
  using Types = std::tuple<A...>;

  template <std::size_t... I>
  static HRESULT Plain(IZavAdi* o, Method m, VARIANT* args, std::index_sequence<I...>) {
    return (o->*m)(ArgFrom<std::tuple_element_t<I, Types>>::Get(args[I])...);
  }
  template <std::size_t... I>
  static HRESULT WithRet(IZavAdi* o, Method m, VARIANT* args, VARIANT* result,
                         std::index_sequence<I...>) {
    using R = std::tuple_element_t<sizeof...(A) - 1, Types>;
    return (o->*m)(ArgFrom<std::tuple_element_t<I, Types>>::Get(args[I])...,
                   RetFrom<R>::Get(result));
  }
};

template <auto M, bool kHasRet>
HRESULT Thunk(void* self, VARIANT* args, VARIANT* result) {
  using Inv = Invoker<decltype(M)>;
  auto* o = static_cast<IZavAdi*>(self);
  constexpr std::size_t n = std::tuple_size_v<typename Inv::Types>;
  if constexpr (kHasRet) {
    return Inv::WithRet(o, M, args, result, std::make_index_sequence<n - 1>());
  } else {
    return Inv::Plain(o, M, args, std::make_index_sequence<n>());
  }
}

#define ZAV_END \
  , DispParam { nullptr, VT_EMPTY, 0 }
#define ZAV_PW \
  , DispParam { "bstrEventCallbackPassword", VT_BSTR, kParamIn }
#define ZAV_ERR_OUTS \
  , DispParam { "pErrDetail", VT_BYREF | VT_I4, kParamOut }

// Parameter lists (each ends with a terminator that the spans leave out).
#define ZAV_SESSION(k, name, id, ret, retname, params) \
  constexpr DispParam kP_##name[] = {ZAV_TAIL(~ZAV_DISP(params) ZAV_END)};
#define ZAV_FEATURE(name, id, state, slot, params) \
  constexpr DispParam kP_##name[] = {ZAV_TAIL(~ZAV_DISP(params) ZAV_ERR_OUTS ZAV_END)};
#define ZAV_CLEAR(name, id, list) constexpr DispParam kP_##name[] = {ZAV_TAIL(~ZAV_END)};
#define ZAV_ACCESSOR(name, id, store, state) \
  constexpr DispParam kP_##name[] = {        \
      ZAV_TAIL(~ZAV_DISP(ZAV_I4(nDataKey) ZAV_I4(nRowIdx) ZAV_BSTR(bstrColumnName)) ZAV_END)};
#define ZAV_ADDCNT(name, id, list) constexpr DispParam kP_##name[] = {ZAV_TAIL(~ZAV_END)};
#define ZAV_ENTRY(name, id, event, params) \
  constexpr DispParam kP_##name[] = {ZAV_TAIL(~ZAV_PW ZAV_DISP(params) ZAV_END)};
#define ZAV_LIST_ENTRY(name, id, event, store, params) ZAV_ENTRY(name, id, event, params)
#define ZAV_CUSTOM_ENTRY(name, id, event, params) ZAV_ENTRY(name, id, event, params)
#include "features/zav_adi_members.def"
#undef ZAV_SESSION
#undef ZAV_FEATURE
#undef ZAV_CLEAR
#undef ZAV_ACCESSOR
#undef ZAV_ADDCNT
#undef ZAV_ENTRY

#define ZAV_EVENT(name, id, params) \
  constexpr DispParam kE_##name[] = {ZAV_TAIL(~ZAV_DISP(params) ZAV_END)};
#include "features/zav_adi_events.def"
#undef ZAV_EVENT

constexpr const char* kRecordEntryDoc =
    "internal: pCallbackData is the address (VT_I8) of nDataCnt records, passed by the "
    "component's own workers";

template <std::size_t N>
constexpr std::span<const DispParam> Params(const DispParam (&p)[N]) {
  return std::span<const DispParam>(p, N - 1);
}

#define ZAV_KIND_METHOD MemberKind::kMethod
#define ZAV_KIND_PROPGET MemberKind::kPropGet
#define ZAV_VT_NONE VT_EMPTY
#define ZAV_VT_I4 VT_I4
#define ZAV_VT_VARIANT VT_VARIANT
#define ZAV_HASRET_NONE false
#define ZAV_HASRET_I4 true
#define ZAV_HASRET_VARIANT true

constexpr DispMember kMembers[] = {
#define ZAV_SESSION(k, name, id, ret, retname, params)              \
  DispMember{#name,                                                 \
             id,                                                    \
             ZAV_KIND_##k,                                          \
             Params(kP_##name),                                     \
             ZAV_VT_##ret,                                          \
             #retname,                                              \
             &Thunk<&IZavAdi::ZAV_CXX_##k(name), ZAV_HASRET_##ret>, \
             nullptr},
#define ZAV_FEATURE(name, id, state, slot, params)                           \
  DispMember{#name, id,     MemberKind::kMethod,          Params(kP_##name), \
             VT_I4, "pErr", &Thunk<&IZavAdi::name, true>, nullptr},
#define ZAV_CLEAR(name, id, list)                                                 \
  DispMember{#name,    id,      MemberKind::kMethod,           Params(kP_##name), \
             VT_EMPTY, nullptr, &Thunk<&IZavAdi::name, false>, nullptr},
#define ZAV_ACCESSOR(name, id, store, state)     \
  DispMember{#name,                              \
             id,                                 \
             MemberKind::kPropGet,               \
             Params(kP_##name),                  \
             VT_VARIANT,                         \
             "pVal",                             \
             &Thunk<&IZavAdi::get_##name, true>, \
             nullptr},
#define ZAV_ADDCNT(name, id, list)               \
  DispMember{#name,                              \
             id,                                 \
             MemberKind::kPropGet,               \
             Params(kP_##name),                  \
             VT_I4,                              \
             "pVal",                             \
             &Thunk<&IZavAdi::get_##name, true>, \
             nullptr},
#define ZAV_ENTRY(name, id, event, params)                                        \
  DispMember{#name,    id,      MemberKind::kMethod,           Params(kP_##name), \
             VT_EMPTY, nullptr, &Thunk<&IZavAdi::name, false>, nullptr},
#undef ZAV_LIST_ENTRY
#define ZAV_LIST_ENTRY(name, id, event, store, params)                            \
  DispMember{#name,    id,      MemberKind::kMethod,           Params(kP_##name), \
             VT_EMPTY, nullptr, &Thunk<&IZavAdi::name, false>, kRecordEntryDoc},
#include "features/zav_adi_members.def"
};

constexpr DispMember kEvents[] = {
#define ZAV_EVENT(name, id, params)                                                      \
  DispMember{#name,   id,     MemberKind::kMethod, Params(kE_##name), VT_EMPTY, nullptr, \
             nullptr, nullptr},
#include "features/zav_adi_events.def"
#undef ZAV_EVENT
};

static_assert(std::size(kMembers) == 146, "IZavAdi has 146 members");
static_assert(std::size(kEvents) == kEventCount && kEventCount == 51,
              "_IZavAdiEvents has 51 events");

const DispInterface kIZavAdi{"IZavAdi",
                             IID_IZavAdi,
                             kMembers,
                             "IZavAdi Interface",
                             TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE,
                             kTypeLibMajor,
                             kTypeLibMinor};
const DispInterface kIZavAdiEvents{
    "_IZavAdiEvents",       DIID__IZavAdiEvents, kEvents,      "_IZavAdiEvents Interface",
    TYPEFLAG_FDISPATCHABLE, kTypeLibMajor,       kTypeLibMinor};

const plat::com::CoClassInterface kCoClassItfs[] = {
    {&kIZavAdi, IMPLTYPEFLAG_FDEFAULT},
    {&kIZavAdiEvents, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE},
};
const plat::com::CoClassDesc kCoClass{kCoClassName, CLSID_Vonaril, kCoClassItfs, kClassDescription};

}  // namespace

const DispInterface& IZavAdiInterface() { return kIZavAdi; }
const DispInterface& IZavAdiEventsInterface() { return kIZavAdiEvents; }
const DispMember& EventMember(EventId id) { return kEvents[static_cast<std::size_t>(id)]; }
const plat::com::CoClassDesc& VonarilCoClass() { return kCoClass; }

}  // namespace vonaril
