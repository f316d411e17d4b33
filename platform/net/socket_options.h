// Options of a connected stream socket that Winsock callers set with
// setsockopt: send and receive time-outs, and lingering on close.
//
// The functions work on the descriptor of a TcpSocket (socket.h) and return 0
// or the Winsock number of the failure. A receive or send that runs out of
// time fails with WSAETIMEDOUT on Windows; here recv/send report it as
// WSAEWOULDBLOCK (EAGAIN), and IsTimeout accepts both. Any thread may call,
// as long as the descriptor stays open meanwhile.
#pragma once

#include <chrono>

namespace plat::net {

// SO_RCVTIMEO and SO_SNDTIMEO; zero or a negative value waits without limit.
int SetSocketTimeouts(int fd, std::chrono::milliseconds receive, std::chrono::milliseconds send);

// SO_LINGER: when on, close waits up to `seconds` for unsent data to go out.
int SetLinger(int fd, bool on, int seconds);

// True for the numbers that a timed-out receive or send reports.
bool IsTimeout(int wsaError);

}  // namespace plat::net
