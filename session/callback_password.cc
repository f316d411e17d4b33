#include <cstdint>
#include <cstdio>
#include <random>

#include "platform/base/crypto.h"
#include "session/zav_adi_session.h"

namespace vonaril {

std::string MakeCallbackPassword() {
  std::uint32_t n[5] = {};
  if (!plat::crypto::RandomBytes(n, sizeof n)) {
    std::random_device rd;  // the system's generator
    for (auto& x : n) x = rd();
  }
  // 28 literal characters; four numbers of two digits and one of one to five:
  // 37 to 41 characters in all.
  char buf[64];
  std::snprintf(buf, sizeof buf, "ZAvS-%u#Sess!%u$Cbk@%u~Pwd^%u*Keys=%u;", 10 + n[0] % 90,
                10 + n[1] % 90, 10 + n[2] % 90, 10 + n[3] % 90, n[4] % 100000);
  return buf;
}

}  // namespace vonaril
