/*
 * Bridges the automation object and the session engine in both directions. Calls from the object
 * go straight to the engine or to the feature set, and their plain int results are packed into
 * MethodResult pairs. Events travel the other way: the engine's narrow strings become BSTRs owned
 * by locals, and the object's _Event_* entry is called synchronously with raw pointers into them.
 * The constructor wires engine, features and thread hooks in a fixed order, and the destructor
 * relies on the reverse. JoinPumping is the hook that lets a thread be joined without blocking COM
 * calls into the joining thread.
 */
#include "automation/session_adapter.h"

#include <atomic>
#include <cstdio>
#include <utility>
#include <vector>

#include "automation/feature_events.h"
#include "features/service_page.h"
#include "platform/base/codepage.h"
#include "platform/com/apartment.h"
#include "platform/com/bstr.h"
#include "platform/com/message.h"
#include "platform/ui/browser.h"

namespace vonaril {
namespace {

using plat::com::BStr;

constexpr DISPID kDispIdOpenUrlAuthenticatePc = 0x67;
constexpr int kAuthenticatePcRid = 32;
constexpr int kAuthenticatePcWidth = 500;
constexpr int kAuthenticatePcHeight = 500;

// The returned BStr owns the string, so event methods keep it in a local and pass get() only while
// that local lives.
BStr Text(const std::string& ansi) { return BStr(plat::AnsiToWide(ansi)); }

PhoneListEntry ToEntry(const UserPosRow& r) {
  PhoneListEntry e;
  e.positionCode = r.nPosition;
  e.positionName = r.szUserPosName;
  e.phone = r.szPhone;
  e.priceCode = r.nPriceCode;
  e.freeSmsCount = r.nSmsCnt;
  e.internationalCall = r.bInternationalCall;
  e.useCarrier = r.bUseCarrier;
  e.permitCid = r.bPermitCid;
  return e;
}

// Worker threads of the engine that raise events live in an apartment of
// their own; the flag remembers whether this thread's CoInitializeEx counted.
// (Static TLS: see t_cache in platform/base/codepage_convert.cc.)
__attribute__((tls_model("initial-exec"))) thread_local bool tApartmentEntered = false;

// S_FALSE (already initialised) also passes SUCCEEDED and also needs a matching CoUninitialize; a
// failure such as RPC_E_CHANGED_MODE must not get one.
void EnterWorkerApartment() {
  tApartmentEntered = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
}

// Must run on the same thread as EnterWorkerApartment, since the flag is per thread. Clearing it
// keeps a second call from uninitialising twice.
void LeaveWorkerApartment() {
  if (tApartmentEntered) CoUninitialize();
  tApartmentEntered = false;
}

}  // namespace

std::string AuthenticatePcUrl(const std::string& serviceHost, int entryId, int positionCode,
                              const std::string& sessionId) {
  return ServicePageUrl(serviceHost, kAuthenticatePcRid, entryId, positionCode, sessionId);
}

// A helper thread does the blocking join while this one pumps until the helper reports that the
// target has ended. Calling it with a thread that is not joinable does nothing.
void JoinPumping(std::thread& t) {
  if (!t.joinable()) return;
  // Taken out of t first, so that code running while this thread pumps sees
  // nothing left to join.
  std::thread target = std::move(t);
  // Outside a single-threaded apartment no calls arrive through this thread's queue, so a plain
  // blocking join is enough.
  if (plat::com::CurrentApartment() != plat::com::ApartmentKind::kSingleThreaded) {
    target.join();
    return;
  }
  std::atomic<bool> done{false};
  const DWORD self = GetCurrentThreadId();
  std::thread waiter([&] {
    target.join();
    // Stored before the message is posted: the other way round, the pump could wake, still read
    // false and go back to waiting.
    done.store(true);
    PostThreadMessageA(self, WM_NULL, 0, 0);  // let the pump look at once
  });
  plat::com::WaitPumping([&] { return done.load(); });
  // The helper holds references to target, done and self, so it has to finish before they leave
  // scope. Only its PostThreadMessageA can still be outstanding here.
  waiter.join();
}

SessionAdapter::SessionAdapter(SessionHost& host, SessionAdapterOptions options)
    : callbacks_(host.Callbacks()), openPage_(std::move(options.openPage)) {
  SessionOptions& o = options.session;
  // Settings are loaded here rather than left to the engine because the service host and browser
  // command are needed below; the flag is cleared since o.settings is now filled.
  if (o.readSettingsFile) {
    o.settings = ReadSessionSettings(SessionSettingsPath());
    o.readSettingsFile = false;
  }
  serviceHost_ = o.settings.serviceHost;
  if (!openPage_) {
    // The command is captured by copy because the options are moved into the engine later. A
    // return of 0 from OpenBrowserWindow counts as opened.
    openPage_ = [command = o.settings.browserCommand](const std::string& url, int w, int h) {
      return plat::ui::OpenBrowserWindow(url, w, h, command) == 0;
    };
  }
  // Captures the host by reference, so the host must outlive the engine that calls this.
  o.makePassword = [&host] { return host.IssueCallbackPassword(); };
  o.hooks.threadStart = EnterWorkerApartment;
  o.hooks.threadEnd = LeaveWorkerApartment;
  o.hooks.join = JoinPumping;
  // Copied before std::move(o) empties the options, so that the features' threads use the same
  // apartment and join hooks as the engine's.
  SessionHooks threads = o.hooks;
  engine_ = std::make_unique<CZavAdiSession>(static_cast<ISessionCallbacks&>(*this), std::move(o));
  // The features take a reference to the engine, so it is built first; the engine receives their
  // hooks only once the set exists.
  features_ =
      std::make_unique<CFeatureSet>(FeatureServices{*engine_, static_cast<IFeatureEvents&>(*this),
                                                    openPage_, serviceHost_, threads},
                                    options.features ? *options.features : DefaultFeatures());
  engine_->SetFeatureHooks(features_->Hooks());
}

// Runs while both members are still alive. Afterwards engine_ is destroyed before features_, in
// reverse order of declaration.
SessionAdapter::~SessionAdapter() { features_->Stop(); }

// ---- SessionPort -------------------------------------------------------------

bool SessionAdapter::Running() const { return engine_->Running(); }

SessionFlags SessionAdapter::Flags() const { return engine_->Flags(); }

std::string SessionAdapter::LoginId() const { return engine_->Credentials().loginId; }
std::string SessionAdapter::LoginPassword() const { return engine_->Credentials().loginPassword; }
int SessionAdapter::LoginIdType() const { return engine_->Credentials().nLoginIDType; }

std::vector<PhoneListEntry> SessionAdapter::PhoneList() const {
  std::vector<PhoneListEntry> out;
  for (const UserPosRow& r : engine_->PhoneList()) out.push_back(ToEntry(r));
  return out;
}

std::optional<PhoneListEntry> SessionAdapter::CurrentPhone() const {
  std::optional<UserPosRow> r = engine_->CurrentPhone();
  if (!r) return std::nullopt;
  return ToEntry(*r);
}

std::string SessionAdapter::CallbackPassword() const { return engine_->CallbackPassword(); }

MethodResult SessionAdapter::Login(const LoginParams& p) {
  int detail = 0;
  const int rc = engine_->Login(p, &detail);
  // The detail is passed on only with an error; a successful login reports {0, 0} whatever the
  // engine wrote.
  return {rc, rc == 0 ? 0 : detail};
}

void SessionAdapter::ClearActivationFlags() { engine_->ClearActivationFlags(); }

MethodResult SessionAdapter::SetUsingPhone(int positionCode) {
  return {engine_->StartUsingPhone(positionCode), 0};
}

MethodResult SessionAdapter::Logout() { return {engine_->Logout(), 0}; }

void SessionAdapter::ReportLoginState(int state, int detail) {
  engine_->SetLoginState(state, detail);
}

MethodResult SessionAdapter::SendFeatureRequest(const FeatureCall& call) {
  // Handled here, ahead of the feature set, because it needs the login record, the current phone
  // and the page opener.
  if (call.dispid == kDispIdOpenUrlAuthenticatePc) return OpenAuthenticatePc();
  return features_->Call(call);
}

int SessionAdapter::StagedCount(StagingList list) const { return features_->StagedCount(list); }

void SessionAdapter::ClearStaging(StagingList list) { features_->ClearStaging(list); }

PrelistenResult SessionAdapter::SavePrelistenFile(const std::string& url) {
  return features_->SavePrelisten(url);
}

void SessionAdapter::Raise(const FeatureEvent& event) {
  std::string why;
  // The password is read at the moment of raising. An event that cannot be raised is logged with
  // its reason and dropped; the raising worker gets no error back.
  if (!RaiseFeatureEvent(callbacks_, engine_->CallbackPassword(), event, &why))
    std::fprintf(stderr, "Vonaril: feature event dropped: %s\n", why.c_str());
}

MethodResult SessionAdapter::OpenAuthenticatePc() {
  const LoginRecord login = engine_->LoginResult();
  const std::optional<UserPosRow> phone = engine_->CurrentPhone();
  // Without a selected phone the position code is 0. With entry 4711 and phone 12 the query
  // carries entry_id=4711 and phone_id=12.
  const std::string url = AuthenticatePcUrl(serviceHost_, login.nEntryId,
                                            phone ? phone->nPosition : 0, login.szSessionId);
  if (!openPage_ || !openPage_(url, kAuthenticatePcWidth, kAuthenticatePcHeight))
    return {kErrBrowserNotOpened, 0};
  return {};
}

// ---- ISessionCallbacks (engine workers) -----------------------------------------

void SessionAdapter::Event_Login(const std::string& password, int nResult, int nSubResult,
                                 const std::string& partnerAuthResult,
                                 const std::string& partnerErrMsg,
                                 std::span<const UserPosRow> phones) {
  std::vector<BStr> texts;  // owns the rows' strings until the entry returned
  // Two strings per row, so 3 phones reserve 6 slots and the vector never reallocates while rows
  // holds raw BSTRs taken from its elements.
  texts.reserve(phones.size() * 2);
  std::vector<RES_OP_USERPOS_LIST_Sub> rows;
  rows.reserve(phones.size());
  for (const UserPosRow& r : phones) {
    BSTR name = texts.emplace_back(Text(r.szUserPosName)).get();
    BSTR phone = texts.emplace_back(Text(r.szPhone)).get();
    // Filled by position, so the order must match the record's fields. The carrier flag is not
    // among them; it is reported with Event_SetUsingPhone.
    rows.push_back(
        {r.nPosition, name, phone, r.nPriceCode, r.nSmsCnt, r.bInternationalCall, r.bPermitCid});
  }
  BStr pw = Text(password), result = Text(partnerAuthResult), message = Text(partnerErrMsg);
  // An empty list is passed as count 0 with a null pointer.
  callbacks_->_Event_Login(pw.get(), nResult, nSubResult, result.get(), message.get(),
                           static_cast<LONG>(rows.size()), rows.empty() ? nullptr : rows.data());
}

void SessionAdapter::Event_SetUsingPhone(const std::string& password, int nResult, int nSubResult,
                                         const std::string& phone, const std::string& priceCode,
                                         int nFreeSmsCnt, int bInternationalCall, int bUseCarrier,
                                         int bPermitCid) {
  // The price code is already text here, such as "BASI", whereas the login rows carry it as a
  // number, such as 2.
  BStr pw = Text(password), number = Text(phone), price = Text(priceCode);
  callbacks_->_Event_SetUsingPhone(pw.get(), nResult, nSubResult, number.get(), price.get(),
                                   nFreeSmsCnt, bInternationalCall, bUseCarrier, bPermitCid);
}

void SessionAdapter::Event_Logout(const std::string& password, int nResult) {
  BStr pw = Text(password);
  callbacks_->_Event_Logout(pw.get(), nResult);
}

void SessionAdapter::Event_LogoutNoti(const std::string& password, const std::string& reason) {
  BStr pw = Text(password), text = Text(reason);
  callbacks_->_Event_LogoutNoti(pw.get(), text.get());
}

void SessionAdapter::Event_LoginState(const std::string& password, int nLoginState,
                                      int nLoginStateDetail) {
  BStr pw = Text(password);
  callbacks_->_Event_LoginState(pw.get(), nLoginState, nLoginStateDetail);
}

void SessionAdapter::Event_HeartBeat(const std::string& password, int nHeartBeatSeq) {
  BStr pw = Text(password);
  callbacks_->_Event_HeartBeat(pw.get(), nHeartBeatSeq);
}

std::unique_ptr<SessionPort> MakeDefaultSession(SessionHost& host) {
  return std::make_unique<SessionAdapter>(host);
}

}  // namespace vonaril
