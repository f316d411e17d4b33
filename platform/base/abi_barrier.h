// The barrier at every entry point that a host calls (COM members, C
// exports): nothing crosses it as an exception. AbiBarrier runs the body and
// turns std::bad_alloc into the entry's out-of-memory value and anything else
// into its failure value; a stopped exception is written to standard error
// once per entry point and process (a host that keeps calling a failing
// member does not flood its log). The body's own result passes unchanged.
// Thread-safe; no cost on the path that does not throw.
#pragma once

#include <exception>
#include <new>
#include <utility>

namespace plat {

// Writes "<entry>: <what> stopped at the component's edge" once per entry.
void ReportStoppedException(const char* entry, const char* what) noexcept;

template <class R, class Body>
R AbiBarrier(const char* entry, R onNoMemory, R onFailure, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (const std::bad_alloc&) {
    ReportStoppedException(entry, "out of memory");
    return onNoMemory;
  } catch (const std::exception& e) {
    ReportStoppedException(entry, e.what());
    return onFailure;
  } catch (...) {
    ReportStoppedException(entry, "an exception of unknown type");
    return onFailure;
  }
}

// For entry points without a result (void C exports).
template <class Body>
void AbiBarrierVoid(const char* entry, Body&& body) noexcept {
  AbiBarrier<int>(entry, 0, 0, [&] {
    std::forward<Body>(body)();
    return 0;
  });
}

}  // namespace plat
