// The two calls of the gateway connection that go past TcpSocket (its send
// buffer, and the heartbeat answer written without waiting), one file per
// system: gateway_socket.cc (POSIX), gateway_socket_win.cc (Winsock).
//
// Both work on the descriptor of a connected TcpSocket (socket.h) and may be
// called from any thread while it stays open.
#pragma once

namespace vonaril {

// Asks for a send buffer of `bytes` (SO_SNDBUF); the system may round it or
// refuse it, which leaves its own size.
void SetSendBufferSize(int fd, int bytes);

// One send that never blocks the caller: the bytes written (at least 1), or
// -1 when the socket had no room for any of them or failed (an error shows in
// the connection's next send or receive). Never raises SIGPIPE. The caller
// must be the only writer of the socket meanwhile.
int SendWithoutWaiting(int fd, const char* data, int len);

}  // namespace vonaril
