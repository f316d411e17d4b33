// What the phone-manager object needs of its session engine, and the seam
// through which it gets one.
//
// The object (CZavAdi) creates its engine at the first Login through the
// installed factory and owns it until the object is destroyed; destroying the
// engine shuts it down and waits for all of its threads. Every operation
// below is called on the object's apartment thread (the host's thread). The
// flag and state readers may be answered from values that the engine's
// workers write; each is read whole.
//
// The engine calls back into the object only through the IZavAdi it is given
// (the _Event_* entries, with the callback password) and through SessionHost.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "automation/zav_adi.h"
#include "features/feature_api.h"
#include "protocol/result_codes.h"
#include "session/login_params.h"
#include "session/session_flags.h"

namespace vonaril {

// One line of the user's phone list, texts as ANSI text.
struct PhoneListEntry {
  int positionCode = 0;
  std::string positionName;
  std::string phone;
  int priceCode = 0;
  int freeSmsCount = 0;
  int internationalCall = 0;
  int useCarrier = 0;
  int permitCid = 0;
};

// MethodResult, FeatureArg, FeatureCall and PrelistenResult: features/feature_api.h.

class SessionPort {
 public:
  virtual ~SessionPort() = default;

  // State read by the method frame.
  virtual bool Running() const = 0;
  virtual SessionFlags Flags() const = 0;

  // The current session's credentials (as copied at the last accepted Login).
  virtual std::string LoginId() const = 0;
  virtual std::string LoginPassword() const = 0;
  virtual int LoginIdType() const = 0;

  virtual std::vector<PhoneListEntry> PhoneList() const = 0;
  virtual std::optional<PhoneListEntry> CurrentPhone() const = 0;

  // The engine's copy of the callback password (empty before the first
  // accepted Login). Never logged.
  virtual std::string CallbackPassword() const = 0;

  // The login sequence after the object's checks: generates the callback
  // password through SessionHost::IssueCallbackPassword when it has none,
  // connects, starts partner authentication. Connection failures come back
  // as -200102 .. -200105 with the system error in detail.
  virtual MethodResult Login(const LoginParams& args) = 0;
  // Clears phone-selected, identity-verified, public-address-known and
  // local-address-registered.
  virtual void ClearActivationFlags() = 0;
  // Starts the using-phone activation of the chosen phone.
  virtual MethodResult SetUsingPhone(int positionCode) = 0;
  // Sends the logout request and clears the session flags.
  virtual MethodResult Logout() = 0;
  // Reports a login state to the host (EventLoginState).
  virtual void ReportLoginState(int state, int detail) = 0;

  // A feature method after the frame: the feature's own checks and requests.
  // An engine without that feature answers -600301.
  virtual MethodResult SendFeatureRequest(const FeatureCall& call) {
    (void)call;
    return {kErrUnsupportedOperation, 0};
  }
  // The staging lists that the *_Add methods fill.
  virtual int StagedCount(StagingList list) const {
    (void)list;
    return 0;
  }
  virtual void ClearStaging(StagingList list) { (void)list; }
  // Downloads and converts a preview voice file (on the calling worker).
  virtual PrelistenResult SavePrelistenFile(const std::string& url) {
    (void)url;
    return {};
  }
};

// What the object offers its engine.
class SessionHost {
 public:
  virtual ~SessionHost() = default;
  // The object's own interface, for the _Event_* entries. Not AddRef'ed: the
  // object outlives its engine.
  virtual IZavAdi* Callbacks() = 0;
  // Generates the callback password (the engine calls this once, at its first
  // accepted Login, before starting any worker); the object keeps a copy and
  // the engine gets the same text. Empty when no random bytes could be had:
  // the engine must then refuse the Login.
  virtual std::string IssueCallbackPassword() = 0;
};

using SessionFactory = std::function<std::unique_ptr<SessionPort>(SessionHost& host)>;

// Installs the factory that later-created objects use (nullptr: the default,
// the gateway session engine, see session_adapter.h). A factory may yield no
// engine; Login then answers -100101 detail 1. Returns the previous one. Any
// thread; the object reads it at its first Login.
SessionFactory SetSessionFactory(SessionFactory factory);
std::unique_ptr<SessionPort> CreateSession(SessionHost& host);

}  // namespace vonaril
