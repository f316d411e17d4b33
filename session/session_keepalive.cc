// The login-state notifier and the keep-alive checker of the session engine.
#include "platform/base/clock.h"
#include "session/zav_adi_session.h"

namespace vonaril {

// ---- Notifier ------------------------------------------------------------------

void CZavAdiSession::StartNotifier(int seconds) {
  // A call while a notifier runs changes nothing, so the running one keeps its interval.
  if (notifierRunning_.load()) return;
  Join(notifier_);  // one that ended on its own
  {
    std::lock_guard<std::mutex> lock(stateMu_);
    notifierEnd_ = false;
  }
  // Set before the thread exists: the loop clears this flag as it ends, and a later store here
  // could overwrite that.
  notifierRunning_ = true;
  notifier_ = std::thread(&CZavAdiSession::NotifierLoop, this, seconds);
}

void CZavAdiSession::StopNotifier() {
  {
    std::lock_guard<std::mutex> lock(stateMu_);
    notifierEnd_ = true;
  }
  stateCv_.notify_all();
  Join(notifier_);
}

void CZavAdiSession::NotifierLoop(int seconds) {
  if (options_.hooks.threadStart) options_.hooks.threadStart();
  const auto interval = std::chrono::seconds(seconds);
  for (;;) {
    int state, detail;
    {
      std::unique_lock<std::mutex> lock(stateMu_);
      // The result is ignored on purpose: a timeout falls through like a signal, so with seconds =
      // 30 an unchanged state is still reported every 30 seconds. Several changes before a wake-up
      // give one event with the latest pair.
      stateCv_.wait_for(lock, interval, [&] { return notifierEnd_ || notifySignal_; });
      if (notifierEnd_) break;
      notifySignal_ = false;
      state = loginState_;
      detail = loginStateDetail_;
    }
    // Raised with stateMu_ released, so the callback may call LoginState without deadlock.
    callbacks_.Event_LoginState(password_, state, detail);
  }
  if (options_.hooks.threadEnd) options_.hooks.threadEnd();
  notifierRunning_ = false;
}

// ---- Keep-alive checker ------------------------------------------------------

void CZavAdiSession::StartKeepAlive() {
  if (checkerRunning_.load()) return;
  Join(checker_);  // one that was told to end and has not been waited for
  {
    std::lock_guard<std::mutex> lock(checkerMu_);
    checkerEnd_ = false;
  }
  // The silence is counted from here; the initial 0 or an old time could look like a long silence
  // at the first check.
  lastReceivedMs_ = plat::SteadyMs();
  checkerRunning_ = true;
  checker_ = std::thread(&CZavAdiSession::KeepAliveLoop, this);
}

void CZavAdiSession::SignalKeepAliveEnd() {
  {
    std::lock_guard<std::mutex> lock(checkerMu_);
    checkerEnd_ = true;
  }
  checkerCv_.notify_all();
}

void CZavAdiSession::StopKeepAlive() {
  SignalKeepAliveEnd();
  // On the checker's own thread only the end signal is given, since a thread cannot join itself.
  if (checker_.joinable() && checker_.get_id() != std::this_thread::get_id()) Join(checker_);
}

void CZavAdiSession::KeepAliveLoop() {
  const SessionTimings& t = options_.timings;
  auto wait = t.checkInterval;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(checkerMu_);
      if (checkerCv_.wait_for(lock, wait, [&] { return checkerEnd_; })) break;
    }
    wait = t.checkInterval;
    long long silentMs = plat::SteadyMs() - lastReceivedMs_.load();
    // With the defaults, 13 s becomes 13000 ms, checked every 2000 ms.
    if (silentMs < std::chrono::duration_cast<std::chrono::milliseconds>(t.silence).count())
      continue;

    SetLoginState(kStateSilent, 1);
    int detail = 0;
    // Not Connect, which would call StopKeepAlive and so tell this very loop to end.
    if (ConnectInternal(Credentials().nConnectOpt, &detail) != 0) {
      SetLoginState(kStateReconnectFailed, detail);
      continue;
    }
    {
      // The end may have been asked for while the reconnect was blocking; no relogin is sent then.
      std::lock_guard<std::mutex> lock(checkerMu_);
      if (checkerEnd_) break;
    }
    Context ctx = RequestCtx();
    sender_.SendRelogin(ctx.ctx(), LoginResult().nEntryId);
    // Reconnecting does not refresh lastReceivedMs_, only a received packet does. The longer wait
    // gives the relogin's answer time to arrive before the old silence is measured again.
    wait = t.reloginWait;
  }
  checkerRunning_ = false;
}

}  // namespace vonaril
