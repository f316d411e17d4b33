// CSessionManager: the library-wide list of CAP sessions, one per user id,
// at most kMaxSessions, and the export logic that works on it.
//
// Ownership: the manager owns every session it made, listed or not. A session
// leaves the list on Logout, LogoutAll or its own failed login; it is then
// kept (retired) until its worker has ended, and is joined and freed at the
// next call that finds it ended, or when the manager is destroyed. The
// destructor (library unload) runs LogoutAll and then waits for every worker
// without limit: sockets are shut down first, so each ends promptly.
//
// Threads: every method may be called from any thread. Logout and LogoutAll
// block for at most about half a second per session while they wait for the
// workers to end; they do not hold the list lock while they wait. Lock order:
// the sessions' shared named lock, then the list lock, then a session's
// command lock.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "capclient/cap_thread.h"

namespace drovel {

inline constexpr std::size_t kMaxSessions = 1000;

class CSessionManager {
 public:
  CSessionManager();
  ~CSessionManager();
  CSessionManager(const CSessionManager&) = delete;
  CSessionManager& operator=(const CSessionManager&) = delete;

  // 1 when the session was made and its worker started, else 0 (a session
  // of that user id exists: the busy notice to hwnd with errorMsg; the list is
  // full, an argument is null or over its bound, the worker cannot start:
  // no notice, the failed start is written to standard error).
  int Login(const char* server, int port, HWND hwnd, int eventMsg, int errorMsg, const char* userId,
            const char* password);
  // 1 when a session of that user was found, stopped and unlisted, else 0.
  int Logout(const char* userId);
  void LogoutAll();
  // Replaces the pending command of the listed session of userId, if any.
  void HandOver(const char* userId, std::string text);

  // A session's own failed login: unlists exactly that session (not another
  // of the same user id made meanwhile). Any thread.
  void Unlist(CCapThread* session);

  std::size_t ListedCount();
  // Sessions unlisted but not yet freed.
  std::size_t RetiredCount();
  // Waits for the workers of every unlisted session to end, then joins and
  // frees them (the destructor's last step).
  void JoinRetired();

 private:
  using Session = std::shared_ptr<CCapThread>;

  // Joins and frees the retired sessions whose workers have ended.
  void Reap();

  std::mutex mu_;
  std::list<Session> listed_;
  std::list<Session> retired_;
};

// The library's one manager (made at load, destroyed at unload).
CSessionManager& Manager();

}  // namespace drovel
