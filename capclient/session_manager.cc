/*
 * Moves sessions from listed_ to retired_ and from there to a join, with mu_ guarding both lists.
 * Login adds to listed_; Logout, LogoutAll and Unlist move entries to retired_; Reap and
 * JoinRetired take them out under the lock but join after releasing it. A worker may itself need
 * mu_ through Unlist, so joining it under the lock could leave both waiting forever.
 */
#include "capclient/session_manager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "capclient/module_life.h"

namespace drovel {

CSessionManager::CSessionManager() = default;

CSessionManager::~CSessionManager() {
  // Moving the lists into heap objects that are never deleted leaves the members empty, so their
  // destructors free no session.
  if (ProcessIsExiting()) {
    // The system has ended the sessions' threads, perhaps inside a lock:
    // nothing of theirs is touched, their objects are left to the process.
    new std::list<Session>(std::move(listed_));
    new std::list<Session>(std::move(retired_));
    return;
  }
  // This has to come first: JoinRetired looks only at retired_ and asks no session to stop.
  LogoutAll();
  JoinRetired();
}

void CSessionManager::JoinRetired() {
  std::list<Session> rest;
  {
    std::lock_guard lock(mu_);
    rest.swap(retired_);
  }
  for (const Session& s : rest) s->Join();
  rest.clear();
}

int CSessionManager::Login(const char* server, int port, HWND hwnd, int eventMsg, int errorMsg,
                           const char* userId, const char* password) {
  // Called before the lock is taken, since Reap locks mu_ itself and std::mutex is not recursive.
  Reap();
  if (!server || !userId || !password) return 0;
  Session failed;  // dropped after the lock is released
  std::lock_guard lock(mu_);
  for (const Session& s : listed_) {
    if (s->userId() == userId) {
      NoticeTarget target{hwnd, static_cast<UINT>(eventMsg), static_cast<UINT>(errorMsg)};
      PostNotice(target, NoticeKind::kError,
                 FormatNotice(NoticeText::kLoginBusy, {userId, ValueText(NoticeValue::kBusy)}));
      return 0;
    }
  }
  // Only listed sessions count; retired ones whose workers still run do not use up the limit.
  if (listed_.size() >= kMaxSessions) return 0;
  if (std::strlen(userId) > kMaxUserIdBytes || std::strlen(server) > kMaxFieldBytes ||
      std::strlen(password) > kMaxFieldBytes)
    return 0;
  CapLoginArgs args{server, port,    hwnd, static_cast<UINT>(eventMsg), static_cast<UINT>(errorMsg),
                    userId, password};
  Session s(new (std::nothrow) CCapThread(std::move(args), ReadCapSettings(), this));
  if (!s) return 0;
  PinModuleForSessions();
  try {
    s->StartWorker();
  } catch (const CThreadException& e) {
    std::fprintf(stderr, "Drovel: the session of [%s] could not start its thread: %s\n", userId,
                 e.what());
    failed = std::move(s);
    return 0;
  }
  s->SetPriority(THREAD_PRIORITY_IDLE);
  // mu_ is held from the duplicate check to here, so two logins cannot both add one id, and a
  // worker that calls Unlist at once waits until its session is listed.
  listed_.push_back(std::move(s));
  return 1;
}

int CSessionManager::Logout(const char* userId) {
  if (!userId) return 0;
  Session s;
  {
    std::lock_guard lock(mu_);
    auto it = std::find_if(listed_.begin(), listed_.end(),
                           [&](const Session& x) { return x->userId() == userId; });
    if (it != listed_.end()) {
      // This copy keeps the session alive after the unlock, even if another thread's Reap drops
      // the retired entry meanwhile.
      s = *it;
      listed_.remove(s);
      retired_.push_back(s);
    }
  }
  if (!s) {
    Reap();
    return 0;
  }
  s->RequestStop();
  int code = 0;
  s->StopWorker(&code, 5);
  // Released before Reap so that this reference does not outlast the one Reap drops. A worker
  // still running stays in retired_ for a later call.
  s.reset();
  Reap();
  return 1;
}

void CSessionManager::LogoutAll() {
  std::vector<Session> all;
  {
    std::lock_guard lock(mu_);
    // Copied before the splice, which empties listed_.
    all.assign(listed_.begin(), listed_.end());
    retired_.splice(retired_.end(), listed_);
  }
  // Every session is asked first, so that they all stop at the same time.
  for (const Session& s : all) s->RequestStop();
  for (const Session& s : all) {
    int code = 0;
    s->StopWorker(&code, 5);
  }
  all.clear();
  Reap();
}

void CSessionManager::HandOver(const char* userId, std::string text) {
  if (!userId) return;
  std::lock_guard lock(mu_);
  for (const Session& s : listed_) {
    if (s->userId() == userId) {
      s->SetPendingCommand(std::move(text));
      return;
    }
  }
}

void CSessionManager::Unlist(CCapThread* session) {
  std::lock_guard lock(mu_);
  auto it = std::find_if(listed_.begin(), listed_.end(),
                         [&](const Session& x) { return x.get() == session; });
  if (it == listed_.end()) return;
  retired_.splice(retired_.end(), listed_, it);
}

void CSessionManager::Reap() {
  std::vector<Session> ended;
  {
    std::lock_guard lock(mu_);
    for (auto it = retired_.begin(); it != retired_.end();) {
      if (!(*it)->IsAlive()) {
        ended.push_back(std::move(*it));
        it = retired_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Each session was moved out under the lock, so no other thread can take the same entry and join
  // it too.
  for (const Session& s : ended) s->Join();
}

std::size_t CSessionManager::ListedCount() {
  std::lock_guard lock(mu_);
  return listed_.size();
}

std::size_t CSessionManager::RetiredCount() {
  std::lock_guard lock(mu_);
  return retired_.size();
}

}  // namespace drovel
