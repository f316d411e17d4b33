// CZavAdi: the method frame (session-state check, call throttle) and the
// session methods Login, SetUsingPhone, OpenURL_AuthenticatePC and Logout.
#include <cctype>

#include "automation/zav_adi_object.h"
#include "features/member_ids.h"
#include "platform/base/clock.h"
#include "platform/base/codepage.h"
#include "platform/com/com_barrier.h"
#include "protocol/result_codes.h"

namespace vonaril {
namespace {

// Both bounds are inclusive. An absent string fails whatever the range, so a passed check also
// proves that the optional may be dereferenced.
bool LengthIn(const std::optional<std::string>& s, std::size_t low, std::size_t high) {
  return s && s->size() >= low && s->size() <= high;
}

// The outcome travels in the two out values, and the HRESULT stays S_OK even for a refused call.
// Both pointers must have been checked for null before.
HRESULT Report(const MethodResult& r, LONG* pErrDetail, LONG* pErr) {
  *pErr = r.err;
  *pErrDetail = r.detail;
  return S_OK;
}

}  // namespace

// The throttle is reset just when an engine is created, so later logins on the same engine keep
// their recorded call times. If no session comes back, engine_ stays null and the next Login tries
// again.
bool CZavAdi::EnsureEngine() {
  if (engine_) return true;
  engine_ = CreateSession(*this);
  if (!engine_) return false;
  SYSTEMTIME now;
  GetLocalTime(&now);
  throttle_.Reset(now);
  return true;
}

// The first failing condition decides the detail, going from engine to connection, partner and
// login. With partnerAuthenticated false and loggedIn true, for example, the answer is
// kDetailPartnerNotAuthenticated. kNone passes before engine_ is looked at, so a caller using it
// must not assume that an engine exists.
MethodResult CZavAdi::CheckState(StateClass cls) const {
  if (cls == StateClass::kNone) return {};
  if (!engine_) return {kErrSessionNotReady, kDetailNoEngine};
  if (!engine_->Running()) return {kErrSessionNotReady, kDetailNotConnected};
  const SessionFlags f = engine_->Flags();
  if (!f.partnerAuthenticated) return {kErrSessionNotReady, kDetailPartnerNotAuthenticated};
  if (!f.loggedIn) return {kErrSessionNotReady, kDetailNotLoggedIn};
  switch (cls) {
    case StateClass::kNone:
    case StateClass::kLoggedIn:
      return {};
    case StateClass::kChosen:
      if (f.phoneSelected) return {};
      break;
    case StateClass::kActive:
      if (f.phoneSelected && f.identityVerified) return {};
      break;
  }
  // Reached when the login is good but the phone is not: kChosen lacks phoneSelected, or kActive
  // lacks phoneSelected or identityVerified.
  return {kErrNoActivePhone, 1};
}

// A negative slot marks a method without a throttle. Otherwise the call passes when Check answers
// at least 1.0, so a call exactly one second after the last is let through.
bool CZavAdi::ThrottlePasses(int slot) {
  if (slot < 0) return true;
  SYSTEMTIME now;
  GetLocalTime(&now);
  return throttle_.Check(slot, now, 1.0) >= 1.0;
}

HRESULT CZavAdi::Login(LONG nConnectOpt, BSTR bstrPartnerCode, BSTR bstrPartnerPassword,
                       LONG nLoginIDType, BSTR bstrLoginID, BSTR bstrLoginPassword,
                       LONG bForceLoginOpt, LONG bAutoReloginOpt, LONG nLoginStateNotiSecondOpt,
                       LONG* pErrDetail, LONG* pErr) {
  return plat::com::ComBarrier("IZavAdi::Login", [&]() -> HRESULT {
    // The thread check comes ahead of everything else, so a call from a wrong thread touches
    // neither the out values nor engine_.
    if (HRESULT hr = HomeThreadOnly(); FAILED(hr)) return hr;
    if (!pErr || !pErrDetail) return E_POINTER;
    *pErr = *pErrDetail = 0;
    // Login creates the engine itself rather than calling CheckState, which would refuse a session
    // that has not logged in yet.
    if (!EnsureEngine()) return Report({kErrSessionNotReady, kDetailNoEngine}, pErrDetail, pErr);
    if (!ThrottlePasses(kSlotLogin)) return Report({kErrCalledTooSoon, 0}, pErrDetail, pErr);

    const std::optional<std::string> partnerCode = AnsiArg(bstrPartnerCode);
    const std::optional<std::string> partnerPassword = AnsiArg(bstrPartnerPassword);
    const std::optional<std::string> loginId = AnsiArg(bstrLoginID);
    const std::optional<std::string> loginPassword = AnsiArg(bstrLoginPassword);

    // Detail 1 means that ID, password and ID type all match the current login; a difference in
    // one of them, or an absent ID or password, gives 0.
    if (engine_->Flags().loggedIn) {
      const bool same = loginId && loginPassword && *loginId == engine_->LoginId() &&
                        *loginPassword == engine_->LoginPassword() &&
                        nLoginIDType == engine_->LoginIdType();
      return Report({kErrAlreadyLoggedIn, same ? 1 : 0}, pErrDetail, pErr);
    }

    // Holds the 1-based position of the first bad parameter. Positions 7 and 8, the force and
    // auto-relogin options, accept any value, so the numbers go from 6 to 9.
    int bad = 0;
    // The order of this chain decides which error is reported when several arguments are bad. The
    // ID check depends on the type: "abcdefg" has 7 bytes, enough for types 0 to 2 (minimum 4) but
    // refused as 5 for type 3 (minimum 8).
    if (nConnectOpt != 11 && nConnectOpt != 12)
      bad = 1;
    else if (!LengthIn(partnerCode, 4, 4))
      bad = 2;
    else if (!LengthIn(partnerPassword, 8, 32))
      bad = 3;
    else if (nLoginIDType < 0 || nLoginIDType > 3)
      bad = 4;
    else if (!LengthIn(loginId, nLoginIDType == 3 ? 8 : 4, 20))
      bad = 5;
    else if (!LengthIn(loginPassword, 4, 50))
      bad = 6;
    else if (nLoginStateNotiSecondOpt < 0 || nLoginStateNotiSecondOpt > 5)
      bad = 9;
    if (bad) return Report({kErrInvalidArgument, bad}, pErrDetail, pErr);

    // The length checks have rejected absent strings by now, so the four dereferences below cannot
    // hit an empty optional.
    LoginParams args;
    args.nConnectOpt = nConnectOpt;
    args.partnerCode = *partnerCode;
    args.partnerPassword = *partnerPassword;
    args.nLoginIDType = nLoginIDType;
    args.loginId = *loginId;
    args.loginPassword = *loginPassword;
    args.bForceLoginOpt = bForceLoginOpt;
    args.bAutoReloginOpt = bAutoReloginOpt;
    args.nLoginStateNotiSecondOpt = nLoginStateNotiSecondOpt;
    return Report(engine_->Login(args), pErrDetail, pErr);
  });
}

HRESULT CZavAdi::SetUsingPhone(BSTR bstrUsingPhone, LONG* pErrDetail, LONG* pErr) {
  return plat::com::ComBarrier("IZavAdi::SetUsingPhone", [&]() -> HRESULT {
    if (HRESULT hr = HomeThreadOnly(); FAILED(hr)) return hr;
    if (!pErr || !pErrDetail) return E_POINTER;
    *pErr = *pErrDetail = 0;
    if (MethodResult st = CheckState(StateClass::kLoggedIn); st.err)
      return Report(st, pErrDetail, pErr);
    if (!ThrottlePasses(kSlotSetUsingPhone))
      return Report({kErrCalledTooSoon, 0}, pErrDetail, pErr);
    // Cleared before the number is checked, so a call refused for a bad or unknown number still
    // leaves no phone selected.
    engine_->ClearActivationFlags();

    // An absent BSTR becomes an empty string and is refused by the length check.
    std::string text = AnsiArg(bstrUsingPhone).value_or(std::string());
    if (text.size() < 8 || text.size() > 30)
      return Report({kErrInvalidArgument, 1}, pErrDetail, pErr);
    std::string digits;
    for (char c : text)
      if (c >= '0' && c <= '9') digits += c;
    // The first length check counts separators, this one digits alone: "12-34-56" passes there
    // with 8 characters and fails here with 6 digits.
    if (digits.size() < 8 || digits.size() > 30)
      return Report({kErrInvalidArgument, 1}, pErrDetail, pErr);

    // The first entry with the same digits settles the search. If its position code is 0 the loop
    // stops and the phone counts as not in the list, even if a later entry has the same number.
    for (const PhoneListEntry& e : engine_->PhoneList()) {
      if (e.phone != digits) continue;
      if (e.positionCode == 0) break;
      return Report(engine_->SetUsingPhone(e.positionCode), pErrDetail, pErr);
    }
    return Report({kErrPhoneNotInList, 1}, pErrDetail, pErr);
  });
}

// Asks for kChosen, not kActive, so that the page can be opened while a phone is selected but
// identityVerified is still false.
HRESULT CZavAdi::OpenURL_AuthenticatePC(LONG* pErrDetail, LONG* pErr) {
  return plat::com::ComBarrier("IZavAdi::OpenURL_AuthenticatePC", [&]() -> HRESULT {
    // The page itself is opened by the feature layer's browser helper.
    return FeatureFrame(0x67, "OpenURL_AuthenticatePC", StateClass::kChosen,
                        kSlotOpenUrlAuthenticatePc, {}, pErrDetail, pErr);
  });
}

HRESULT CZavAdi::Logout(LONG* pErrDetail, LONG* pErr) {
  return plat::com::ComBarrier("IZavAdi::Logout", [&]() -> HRESULT {
    if (HRESULT hr = HomeThreadOnly(); FAILED(hr)) return hr;
    if (!pErr || !pErrDetail) return E_POINTER;
    *pErr = *pErrDetail = 0;
    if (MethodResult st = CheckState(StateClass::kLoggedIn); st.err) {
      // CheckState gives this detail after it has found engine_ non-null, so the call below is
      // valid. With kDetailNoEngine there would be nothing to call.
      if (st.err == kErrSessionNotReady && st.detail == kDetailNotConnected)
        engine_->ReportLoginState(-2, 0);
      return Report(st, pErrDetail, pErr);
    }
    return Report(engine_->Logout(), pErrDetail, pErr);
  });
}

HRESULT CZavAdi::get_GetData_UsingPhone(VARIANT* pVal) {
  return plat::com::ComBarrier("IZavAdi::get_GetData_UsingPhone", [&]() -> HRESULT {
    if (HRESULT hr = HomeThreadOnly(); FAILED(hr)) return hr;
    if (!pVal) return E_POINTER;
    VariantInit(pVal);
    pVal->vt = VT_I4;
    // This value stays if the state check passes but there is no current phone. The caller tells a
    // number from a code by the type: VT_BSTR against VT_I4.
    pVal->lVal = kDataNoValue;
    if (MethodResult st = CheckState(StateClass::kActive); st.err) {
      pVal->lVal = st.err;
      return S_OK;
    }
    std::optional<PhoneListEntry> phone = engine_->CurrentPhone();
    if (!phone) return S_OK;
    plat::com::Variant text(plat::AnsiToWide(phone->phone));
    // Detach hands the string to pVal, and from then on the caller has to clear it.
    text.Detach(pVal);
    return S_OK;
  });
}

HRESULT CZavAdi::SMS_GetSendMode(LONG* pDongbo) {
  return plat::com::ComBarrier("IZavAdi::SMS_GetSendMode", [&]() -> HRESULT {
    if (HRESULT hr = HomeThreadOnly(); FAILED(hr)) return hr;
    if (!pDongbo) return E_POINTER;
    // A failed check leaves the output as the caller left it.
    if (CheckState(StateClass::kActive).err) return S_OK;
    FeatureCall call;
    call.dispid = member_ids::SMS_GetSendMode;
    call.name = "SMS_GetSendMode";
    const MethodResult r = engine_->SendFeatureRequest(call);
    // The mode comes back in detail. A feature error leaves *pDongbo untouched too, and the caller
    // still sees S_OK.
    if (r.err == 0) *pDongbo = r.detail;
    return S_OK;
  });
}

HRESULT CZavAdi::get_GetData_SMSShortMsgCntGetInfo(LONG nRowIdx, VARIANT* pVal) {
  return plat::com::ComBarrier("IZavAdi::get_GetData_SMSShortMsgCntGetInfo", [&]() -> HRESULT {
    if (HRESULT hr = HomeThreadOnly(); FAILED(hr)) return hr;
    if (!pVal) return E_POINTER;
    VariantInit(pVal);
    pVal->vt = VT_I4;
    if (MethodResult st = CheckState(StateClass::kActive); st.err) {
      pVal->lVal = st.err;
      return S_OK;
    }
    // The segment table belongs to the SMS feature: a segment, or a null BSTR
    // for an index outside it.
    FeatureCall call;
    call.dispid = member_ids::GetData_SMSShortMsgCntGetInfo;
    call.name = "GetData_SMSShortMsgCntGetInfo";
    // The row index goes on without a range check here; the feature decides which rows exist.
    call.args.push_back({false, static_cast<int>(nRowIdx), std::nullopt});
    const MethodResult r = engine_->SendFeatureRequest(call);
    if (r.err != 0) {
      pVal->lVal = r.err;
      return S_OK;
    }
    // The type changes to VT_BSTR once the request has succeeded, so an error code stays
    // recognisable as VT_I4. Without a text the null BSTR stands, which COM treats as an empty
    // string.
    pVal->vt = VT_BSTR;
    pVal->bstrVal = nullptr;
    if (r.text) {
      plat::com::Variant text(plat::AnsiToWide(*r.text));
      text.Detach(pVal);
    }
    return S_OK;
  });
}

}  // namespace vonaril
