/*
 * Spreads process id and salt over the last three octets of a loopback address, the lowest part
 * changing fastest.
 */
#include "sim/web/loopback.h"

#include <unistd.h>

#include <cstdint>

namespace sim {

// Process 1000 with salt 1 gives v = 8001, so z = 128, y = 31, x = 1: 127.1.31.128.
std::string PerProcessLoopback(unsigned salt) {
  std::uint64_t v = static_cast<std::uint64_t>(getpid()) * 8 + (salt % 8);
  const unsigned z = 1 + v % 254;
  v /= 254;
  const unsigned y = v % 256;
  v /= 256;
  const unsigned x = 1 + v % 254;
  return "127." + std::to_string(x) + "." + std::to_string(y) + "." + std::to_string(z);
}

}  // namespace sim
