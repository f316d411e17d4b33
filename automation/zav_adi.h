// IZavAdi, the dual interface of the phone-manager object, and _IZavAdiEvents,
// its outgoing interface, both generated from features/zav_adi_members.def and
// zav_adi_events.def.
//
// C++ hosts call the vtable below; script hosts go through IDispatch, served
// from the same table (IZavAdiInterface()). Property members appear in the
// vtable as get_<name>. Every member returns S_OK (E_POINTER for a null
// output pointer); outcomes travel in pErr / pErrDetail or the returned value.
//
// Record arrays (pCallbackData of the list callback entries) are passed to
// the vtable as typed pointers. Through IDispatch they travel as a VT_I8
// holding the address: an internal convention between the component's own
// workers and the object, documented as such in the type information. The
// address is only read after the callback password has been accepted.
//
// Threads: the host's apartment thread calls the methods; the component's
// workers call the _Event_* entries (see zav_adi_object.h).
#pragma once

#include <cstddef>

#include "automation/automation_records.h"
#include "automation/identities.h"
#include "automation/zav_adi_macros.h"
#include "features/feature_api.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/type_info.h"

namespace vonaril {

// The sixteen result stores, in the order the object holds them.
enum StoreId : int {
  kStorePhoneList,
  kStoreBlockingList,
  kStoreBlockingAdded,
  kStoreBlockingDeleted,
  kStoreOfflineCallLog,
  kStoreVBoxList,
  kStoreVBoxDeleted,
  kStoreSmsSend,
  kStoreSmsSendBox,
  kStoreSmsRecvBox,
  kStoreSmsReserveBox,
  kStoreSmsSendBoxDeleted,
  kStoreSmsRecvBoxDeleted,
  kStoreSmsReserveBoxDeleted,
  kStoreVoiceMsgList,
  kStoreVoiceMsgDeleted,
  kStoreCount
};

// StagingList (the staging lists of the *_ClearAll / *_Add / *_AddCnt trios):
// features/feature_api.h.

// Session-state classes of the method frame.
enum class StateClass : unsigned char { kNone, kLoggedIn, kChosen, kActive };

inline constexpr int kNoSlot = -1;

enum class EventId : int {
#define ZAV_EVENT(name, id, params) name,
#include "features/zav_adi_events.def"
#undef ZAV_EVENT
  kCount
};
inline constexpr std::size_t kEventCount = static_cast<std::size_t>(EventId::kCount);

// The vtable member declarations of one .def line (also used by the
// implementing class with ZAV_PURE defined empty and ZAV_OVERRIDE override).
#define ZAV_VT_SESSION(k, name, id, ret, retname, params) \
  HRESULT STDMETHODCALLTYPE ZAV_CXX_##k(name)(            \
      ZAV_TAIL(~ZAV_DECL(params) ZAV_RETDECL_##ret(retname)))
#define ZAV_VT_FEATURE(name, id, state, slot, params) \
  HRESULT STDMETHODCALLTYPE name(ZAV_TAIL(~ZAV_DECL(params), LONG* pErrDetail, LONG* pErr))
#define ZAV_VT_CLEAR(name, id, list) HRESULT STDMETHODCALLTYPE name()
#define ZAV_VT_ACCESSOR(name, id, store, state)                                          \
  HRESULT STDMETHODCALLTYPE get_##name(LONG nDataKey, LONG nRowIdx, BSTR bstrColumnName, \
                                       VARIANT* pVal)
#define ZAV_VT_ADDCNT(name, id, list) HRESULT STDMETHODCALLTYPE get_##name(LONG* pVal)
#define ZAV_VT_ENTRY(name, id, event, params) \
  HRESULT STDMETHODCALLTYPE name(BSTR bstrEventCallbackPassword ZAV_DECL(params))
#define ZAV_VT_LIST_ENTRY(name, id, event, store, params) ZAV_VT_ENTRY(name, id, event, params)

struct IZavAdi : IDispatch {
#define ZAV_SESSION(...) virtual ZAV_VT_SESSION(__VA_ARGS__) = 0;
#define ZAV_FEATURE(...) virtual ZAV_VT_FEATURE(__VA_ARGS__) = 0;
#define ZAV_CLEAR(...) virtual ZAV_VT_CLEAR(__VA_ARGS__) = 0;
#define ZAV_ACCESSOR(...) virtual ZAV_VT_ACCESSOR(__VA_ARGS__) = 0;
#define ZAV_ADDCNT(...) virtual ZAV_VT_ADDCNT(__VA_ARGS__) = 0;
#define ZAV_ENTRY(...) virtual ZAV_VT_ENTRY(__VA_ARGS__) = 0;
#define ZAV_LIST_ENTRY(...) virtual ZAV_VT_LIST_ENTRY(__VA_ARGS__) = 0;
#define ZAV_CUSTOM_ENTRY(...) virtual ZAV_VT_ENTRY(__VA_ARGS__) = 0;
#include "features/zav_adi_members.def"
#undef ZAV_SESSION
#undef ZAV_FEATURE
#undef ZAV_CLEAR
#undef ZAV_ACCESSOR
#undef ZAV_ADDCNT
#undef ZAV_ENTRY
#undef ZAV_LIST_ENTRY
#undef ZAV_CUSTOM_ENTRY

 protected:
  ~IZavAdi() = default;
};

// The compiled-in type library: constant tables, any thread.
const plat::com::DispInterface& IZavAdiInterface();
const plat::com::DispInterface& IZavAdiEventsInterface();
const plat::com::DispMember& EventMember(EventId id);
const plat::com::CoClassDesc& VonarilCoClass();

}  // namespace vonaril

ZAV_IID_OF(vonaril::IZavAdi, vonaril::IID_IZavAdi);
