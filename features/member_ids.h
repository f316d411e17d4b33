// Dispatch IDs of every IZavAdi member and _IZavAdiEvents event, expanded
// from the one table of the interface (zav_adi_members.def and
// zav_adi_events.def beside this header; automation/ builds the vtable, the
// dispatch tables and the type information from the same lines). Features
// name a member as member_ids::<name> and an event as event_ids::<name>, so
// a renamed or renumbered member is a compile error here, never a silent
// drift. Constants only; no state.
#pragma once

#include "features/feature_api.h"

namespace vonaril::member_ids {

#define ZAV_SESSION(kind, name, dispid, ret, retname, params) \
  inline constexpr MemberId name = dispid;
#define ZAV_FEATURE(name, dispid, state, slot, params) inline constexpr MemberId name = dispid;
#define ZAV_CLEAR(name, dispid, list) inline constexpr MemberId name = dispid;
#define ZAV_ACCESSOR(name, dispid, store, state) inline constexpr MemberId name = dispid;
#define ZAV_ADDCNT(name, dispid, list) inline constexpr MemberId name = dispid;
#define ZAV_ENTRY(name, dispid, event, params) inline constexpr MemberId name = dispid;
#define ZAV_LIST_ENTRY(name, dispid, event, store, params) inline constexpr MemberId name = dispid;
#define ZAV_CUSTOM_ENTRY(name, dispid, event, params) inline constexpr MemberId name = dispid;
#include "features/zav_adi_members.def"
#undef ZAV_SESSION
#undef ZAV_FEATURE
#undef ZAV_CLEAR
#undef ZAV_ACCESSOR
#undef ZAV_ADDCNT
#undef ZAV_ENTRY
#undef ZAV_LIST_ENTRY
#undef ZAV_CUSTOM_ENTRY

}  // namespace vonaril::member_ids

namespace vonaril::event_ids {

#define ZAV_EVENT(name, dispid, params) inline constexpr MemberId name = dispid;
#include "features/zav_adi_events.def"
#undef ZAV_EVENT

}  // namespace vonaril::event_ids
