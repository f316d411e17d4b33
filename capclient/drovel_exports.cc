// The exports of libDrovel.so and the library's one session manager, made
// when the library is loaded and destroyed (after LogoutAll) when it is
// unloaded.
#include "capclient/drovel.h"
#include "capclient/pending_command.h"
#include "capclient/session_manager.h"
#include "platform/base/abi_barrier.h"

namespace drovel {
namespace {

// Made before the manager, so ended after it: the notices of the unload's
// LogoutAll are posted while the window helpers are still in place.
struct WindowHooks {
  ~WindowHooks() { plat::ui::ReleaseTextHooks(); }
} g_windowHooks;

CSessionManager g_manager;

int HandOverCall(const char* userId, const char* callId, CallAction action) {
  if (!callId || !*callId) return 0;
  g_manager.HandOver(userId, CommandText(action, callId));
  return 1;
}

}  // namespace

CSessionManager& Manager() { return g_manager; }

}  // namespace drovel

using drovel::CallAction;
using drovel::CommandText;

extern "C" {

int DROVEL_API Login(const char* szServer, int nPort, HWND hWnd, int nEventMsg, int nErrorMsg,
                     const char* szUserId, const char* szPassword) {
  return plat::AbiBarrier<int>("Drovel Login", 0, 0, [&]() -> int {
    return drovel::Manager().Login(szServer, nPort, hWnd, nEventMsg, nErrorMsg, szUserId,
                                   szPassword);
  });
}

int DROVEL_API Logout(const char* szUserId) {
  return plat::AbiBarrier<int>("Drovel Logout", 0, 0,
                               [&]() -> int { return drovel::Manager().Logout(szUserId); });
}

void DROVEL_API LogoutAll() {
  plat::AbiBarrierVoid("Drovel LogoutAll", [&] { drovel::Manager().LogoutAll(); });
}

void DROVEL_API Dial(const char* szUserId, const char* szNumber) {
  plat::AbiBarrierVoid("Drovel Dial", [&] {
    drovel::Manager().HandOver(szUserId, CommandText(CallAction::kDial, szNumber ? szNumber : ""));
  });
}

void DROVEL_API ReDial(const char* szUserId) {
  plat::AbiBarrierVoid("Drovel ReDial", [&] {
    drovel::Manager().HandOver(szUserId, CommandText(CallAction::kReDial, ""));
  });
}

int DROVEL_API Hold(const char* szUserId, const char* szCallId) {
  return plat::AbiBarrier<int>("Drovel Hold", 0, 0, [&]() -> int {
    return drovel::HandOverCall(szUserId, szCallId, CallAction::kHold);
  });
}

int DROVEL_API Answer(const char* szUserId, const char* szCallId) {
  return plat::AbiBarrier<int>("Drovel Answer", 0, 0, [&]() -> int {
    return drovel::HandOverCall(szUserId, szCallId, CallAction::kAnswer);
  });
}

int DROVEL_API Hangup(const char* szUserId, const char* szCallId) {
  return plat::AbiBarrier<int>("Drovel Hangup", 0, 0, [&]() -> int {
    return drovel::HandOverCall(szUserId, szCallId, CallAction::kHangup);
  });
}

}  // extern "C"
