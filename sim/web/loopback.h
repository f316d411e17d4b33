// Loopback addresses for peers that must listen on fixed ports.
//
// The protocols fix the ports, so each test process binds its peers on an
// address of its own in 127.0.0.0/8, derived from its process id. The salt
// (0..7) gives one process several distinct addresses. Never 127.0.0.x.
#pragma once

#include <string>

namespace sim {

std::string PerProcessLoopback(unsigned salt = 0);

}  // namespace sim
