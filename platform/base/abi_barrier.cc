#include "platform/base/abi_barrier.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

namespace plat {

void ReportStoppedException(const char* entry, const char* what) noexcept {
  try {
    static std::mutex mu;
    static std::set<std::string>* reported = new std::set<std::string>;  // lives to the end
    std::lock_guard<std::mutex> lock(mu);
    if (!reported->insert(entry ? entry : "?").second) return;
  } catch (...) {
    // Nothing to remember it in: report it anyway.
  }
  std::fprintf(stderr, "%s: %s stopped at the component's edge\n", entry ? entry : "?",
               what ? what : "?");
}

}  // namespace plat
