// Winsock is started once per process, at the first use of a socket of this
// layer (never from a module's load, where the loader lock is held), and
// left running until the process ends.
#pragma once

namespace plat::net {

// 0, or the WSAStartup failure.
int StartWinsock();

}  // namespace plat::net
