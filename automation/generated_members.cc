// CZavAdi: the members whose bodies follow one pattern, generated from
// zav_adi_members.def: feature methods (frame, then the engine), staging
// clears and counts, GetData_* accessors and the callback entries.
#include <cstddef>
#include <type_traits>

#include "automation/zav_adi_object.h"
#include "platform/base/codepage.h"
#include "platform/com/com_barrier.h"
#include "protocol/result_codes.h"

namespace vonaril {

namespace {

// The number of its arguments, as a type (for a static_assert over a member's
// parameters; never called).
template <class... T>
std::integral_constant<std::size_t, sizeof...(T)> ArgCount(const T&...);

}  // namespace

// The state column of the member list is pasted onto this prefix, so ACTIVE there becomes
// StateClass::kActive. A new state in the list needs a line here too.
#define ZAV_STATE_LOGGED_IN StateClass::kLoggedIn
#define ZAV_STATE_CHOSEN StateClass::kChosen
#define ZAV_STATE_ACTIVE StateClass::kActive

#define ZAV_SESSION(...)
// The argument names go through the same macros in the static_assert and in the call, so the
// number checked is the number passed. A method with too many arguments stops the build instead of
// overrunning the FeatureCall at run time.
#define ZAV_FEATURE(name, id, state, slot, params)                                            \
  ZAV_VT_FEATURE(CZavAdi::name, id, state, slot, params) {                                    \
    static_assert(                                                                            \
        decltype(ArgCount(ZAV_TAIL(~ZAV_NAMES(params))))::value <= FeatureArgs::kCapacity,    \
        #name " has more arguments than a FeatureCall holds");                                \
    return plat::com::ComBarrier("IZavAdi::" #name, [&] {                                     \
      return FeatureFrame(id, #name, ZAV_STATE_##state, slot, {ZAV_TAIL(~ZAV_NAMES(params))}, \
                          pErrDetail, pErr);                                                  \
    });                                                                                       \
  }
#define ZAV_CLEAR(name, id, list)                                                        \
  ZAV_VT_CLEAR(CZavAdi::name, id, list) {                                                \
    return plat::com::ComBarrier("IZavAdi::" #name, [&] { return ClearStaging(list); }); \
  }
// The member list fixes the store and the required state; the caller chooses only key, row and
// column.
#define ZAV_ACCESSOR(name, id, store, state)                                                     \
  HRESULT CZavAdi::get_##name(LONG nDataKey, LONG nRowIdx, BSTR bstrColumnName, VARIANT* pVal) { \
    return plat::com::ComBarrier("IZavAdi::" #name, [&] {                                        \
      return Accessor(store, ZAV_STATE_##state, nDataKey, nRowIdx, bstrColumnName, pVal);        \
    });                                                                                          \
  }
#define ZAV_ADDCNT(name, id, list)                                                            \
  HRESULT CZavAdi::get_##name(LONG* pVal) {                                                   \
    return plat::com::ComBarrier("IZavAdi::" #name, [&] { return StagedCount(list, pVal); }); \
  }
// The scope is taken before anything else and held until Raise returns. When it is refused, the
// caller still gets S_OK and no event is raised, so the return value does not tell the two cases
// apart.
#define ZAV_ENTRY(name, id, event, params)                  \
  ZAV_VT_ENTRY(CZavAdi::name, id, event, params) {          \
    return plat::com::ComBarrier("IZavAdi::" #name, [&] {   \
      EntryScope scope(*this, bstrEventCallbackPassword);   \
      if (!scope) return S_OK;                              \
      plat::com::EventArgs ev(EventMember(EventId::event)); \
      ev ZAV_EVADD(params);                                 \
      Raise(ev);                                            \
      return S_OK;                                          \
    });                                                     \
  }
// The rows are put into the store before the event is raised, and RaiseWithRows gets the key that
// Put returned, so the data is already in place when the event goes out.
#define ZAV_LIST_ENTRY(name, id, event, store, params)             \
  ZAV_VT_ENTRY(CZavAdi::name, id, event, params) {                 \
    return plat::com::ComBarrier("IZavAdi::" #name, [&] {          \
      EntryScope scope(*this, bstrEventCallbackPassword);          \
      if (!scope) return S_OK;                                     \
      const int key = stores_.Put(store, pCallbackData, nDataCnt); \
      plat::com::EventArgs ev(EventMember(EventId::event));        \
      ev ZAV_EVADD(params);                                        \
      RaiseWithRows(ev, store, key);                               \
      return S_OK;                                                 \
    });                                                            \
  }
// Custom entries get no generated body; the one that follows the list is written by hand because
// it does work of its own before raising.
#define ZAV_CUSTOM_ENTRY(...)
#include "features/zav_adi_members.def"
#undef ZAV_SESSION
#undef ZAV_FEATURE
#undef ZAV_CLEAR
#undef ZAV_ACCESSOR
#undef ZAV_ADDCNT
#undef ZAV_ENTRY
#undef ZAV_LIST_ENTRY
#undef ZAV_CUSTOM_ENTRY

// A nonzero nResult is passed on as it came: 5 and 2 raise 5, 2 and an empty text, and the URL is
// not used. With nResult 0 the file is saved first, and the event carries the outcome of that save
// in place of both incoming numbers.
HRESULT CZavAdi::_Event_VoiceMsg_Prelisten_SaveFile(BSTR bstrEventCallbackPassword, LONG nResult,
                                                    LONG nSubResult, BSTR bstrURLVoxFile) {
  return plat::com::ComBarrier("IZavAdi::_Event_VoiceMsg_Prelisten_SaveFile", [&]() -> HRESULT {
    EntryScope scope(*this, bstrEventCallbackPassword);
    if (!scope) return S_OK;
    plat::com::EventArgs ev(EventMember(EventId::EventVoiceMsgPrelistenSaveFile));
    if (nResult != 0) {
      // Both branches add three values in the same order, number, number, text, so the event has
      // the same shape whether or not a file was saved.
      ev.Add(nResult).Add(nSubResult).Add(std::u16string_view());
    } else {
      // The download and conversion run here, on the calling worker.
      PrelistenResult saved = engine_
                                  ? engine_->SavePrelistenFile(AnsiArg(bstrURLVoxFile).value_or(""))
                                  : PrelistenResult{};
      // Without an engine these come from a default PrelistenResult, so the event is still raised.
      ev.Add(static_cast<LONG>(saved.result))
          .Add(static_cast<LONG>(saved.detail))
          .Add(plat::AnsiToWide(saved.savedPath));
    }
    Raise(ev);
    return S_OK;
  });
}

// Shared body of the generated feature methods. The HRESULT reports only a wrong thread or a null
// output pointer; a refusal by state or throttle, and the engine's own result, come back through
// pErr and pErrDetail with S_OK. Callers therefore have to look at *pErr even after success.
HRESULT CZavAdi::FeatureFrame(DISPID id, const char* name, StateClass cls, int slot,
                              std::initializer_list<RawArg> args, LONG* pErrDetail, LONG* pErr) {
  // Comes before the outputs are touched, so a call refused here leaves *pErr and *pErrDetail as
  // the caller had them.
  if (HRESULT hr = HomeThreadOnly(); FAILED(hr)) return hr;
  if (!pErr || !pErrDetail) return E_POINTER;
  *pErr = *pErrDetail = 0;
  MethodResult r = CheckState(cls);
  // Asked only once the state is accepted: a call refused for its state never reaches the throttle
  // of its slot.
  if (!r.err && !ThrottlePasses(slot)) r = {kErrCalledTooSoon, 0};
  if (!r.err) {
    FeatureCall call;
    call.dispid = id;
    call.name = name;
    for (const RawArg& a : args) {
      // Nothing here limits the number of arguments; the static_assert in ZAV_FEATURE does.
      // Another caller of this function has to keep to FeatureArgs::kCapacity itself.
      FeatureArg& f = call.args.emplace_back();
      f.isText = a.isText;
      f.number = a.number;
      if (a.isText) AnsiArgInto(a.text, f.text);
    }
    // engine_ is not tested here, so this relies on CheckState reporting an error whenever there
    // is no engine.
    r = engine_->SendFeatureRequest(call);
  }
  *pErr = r.err;
  *pErrDetail = r.detail;
  return S_OK;
}

// Data and errors share pVal: a state error is returned as a VT_I4 holding the error code, with
// S_OK, just where a value would be.
HRESULT CZavAdi::Accessor(StoreId store, StateClass cls, LONG key, LONG row, BSTR column,
                          VARIANT* pVal) {
  if (HRESULT hr = HomeThreadOnly(); FAILED(hr)) return hr;
  if (!pVal) return E_POINTER;
  // VariantInit does not free earlier contents, so the caller must pass a VARIANT that owns
  // nothing. The kDataNoValue set next is what the caller sees if Read writes nothing.
  VariantInit(pVal);
  pVal->vt = VT_I4;
  pVal->lVal = kDataNoValue;
  if (MethodResult st = CheckState(cls); st.err) {
    pVal->lVal = st.err;
    return S_OK;
  }
  stores_.Read(store, key, row, column, pVal);
  return S_OK;
}

// The count and the state error use the same LONG: three staged items give 3, while a refused
// state gives its error code, both with S_OK.
HRESULT CZavAdi::StagedCount(StagingList list, LONG* pVal) {
  if (HRESULT hr = HomeThreadOnly(); FAILED(hr)) return hr;
  if (!pVal) return E_POINTER;
  MethodResult st = CheckState(StateClass::kActive);
  *pVal = st.err ? st.err : engine_->StagedCount(list);
  return S_OK;
}

// Needs no particular state, unlike the count. Since CheckState is not asked, engine_ is tested
// here, and clearing without an engine succeeds with nothing to do.
HRESULT CZavAdi::ClearStaging(StagingList list) {
  if (HRESULT hr = HomeThreadOnly(); FAILED(hr)) return hr;
  if (engine_) engine_->ClearStaging(list);
  return S_OK;
}

}  // namespace vonaril
