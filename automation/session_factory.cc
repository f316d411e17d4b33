/*
 * Keeps one process-wide, mutex-guarded factory for session ports, which a caller can swap; while
 * it is empty, sessions come from MakeDefaultSession instead.
 */
#include <mutex>
#include <utility>

#include "automation/session_adapter.h"
#include "automation/session_port.h"

namespace vonaril {
namespace {

std::mutex& FactoryMutex() {
  static std::mutex m;
  return m;
}
SessionFactory& Factory() {
  static SessionFactory f;
  return f;
}

}  // namespace

SessionFactory SetSessionFactory(SessionFactory factory) {
  std::lock_guard lock(FactoryMutex());
  return std::exchange(Factory(), std::move(factory));
}

std::unique_ptr<SessionPort> CreateSession(SessionHost& host) {
  SessionFactory f;
  {
    // The factory is copied under the lock and run outside it, so it may itself call
    // SetSessionFactory without deadlock.
    std::lock_guard lock(FactoryMutex());
    f = Factory();
  }
  if (!f) return MakeDefaultSession(host);
  return f(host);
}

}  // namespace vonaril
