// Stream sockets over POSIX with Winsock-numbered errors (on Windows over
// Winsock 2 itself, started once per process at the first use).
//
// TcpSocket owns one connected socket descriptor. Its owner closes it (Close
// or the destructor) only after every thread that reads or writes it has been
// joined: closing frees the descriptor number for reuse, so a thread still in
// recv could end up reading someone else's file. To wake such a thread first,
// any thread may call Shutdown(): it shuts the connection down in both
// directions, and a recv or send blocked on it returns at once (recv with 0,
// send with an error). Send and Recv may run on two different threads at the
// same time (one sender, one receiver), as with Winsock.
//
// Every failing call returns -1 (or a WSA number, for the functions that
// return one) and leaves the Winsock number in LastError() of that socket for
// the thread that made the call; the number is also returned by the
// functions that say so. SIGPIPE is never raised (MSG_NOSIGNAL).
//
// TcpListener is for peers and tests: bind, listen, and accept with a time-out.
//
// Name lookup: ResolveIPv4 turns a host name or dotted address into the
// dotted form of its first IPv4 address.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace plat::net {

class ReadinessEvent;

class TcpSocket {
 public:
  TcpSocket() = default;
  explicit TcpSocket(int fd) : fd_(fd) {}
  ~TcpSocket() { Close(); }
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;
  TcpSocket(TcpSocket&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  TcpSocket& operator=(TcpSocket&& o) noexcept;

  // Connects to an IPv4 host (name or dotted address) and port, waiting at
  // most timeout for the handshake. 0, or the Winsock number of the failure
  // (WSAETIMEDOUT when the time ran out, WSAECONNREFUSED, WSAEHOSTUNREACH,
  // WSAHOST_NOT_FOUND for a name that does not resolve ...). A socket that
  // was open is closed first.
  int Connect(const std::string& host, int port, std::chrono::milliseconds timeout);

  bool IsOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // One send; the bytes written (at least 1), or -1 with the error in *err.
  int Send(const char* data, int len, int* err);
  // Repeats Send until every byte is out: 0, or the Winsock number of the
  // failure (WSAECONNRESET when the peer is gone, WSAESHUTDOWN after
  // Shutdown). A write that returns 0 counts as WSAECONNRESET.
  int SendAll(const char* data, int len);

  // One receive; the bytes read, 0 when the peer closed the connection (or it
  // was shut down), or -1 with the error in *err.
  int Recv(char* data, int len, int* err);
  // Reads exactly len bytes: 0 when they all came, otherwise *closed tells a
  // clean end of stream (the Winsock number is then 0) from an error (its
  // number is returned).
  int RecvExact(char* data, int len, bool* closed);

  // shutdown(SHUT_RDWR); safe from any thread while others block on the
  // socket. Harmless on a closed socket.
  void Shutdown();
  void Close();

 private:
  int fd_ = -1;
};

class TcpListener {
 public:
  TcpListener() = default;
  ~TcpListener() { Close(); }
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  // Binds address:port (port 0: any free port) with SO_REUSEADDR and
  // listens. 0 or the Winsock number of the failure.
  int Listen(const std::string& address, int port, int backlog = 8);
  int port() const { return port_; }
  bool IsOpen() const { return fd_ >= 0; }

  // Waits at most timeout for a connection; the interrupt event, when given,
  // ends the wait early. 0 with out connected, or WSAETIMEDOUT, WSAEINTR
  // (interrupted) or the accept error.
  int Accept(TcpSocket& out, std::chrono::milliseconds timeout,
             const ReadinessEvent* interrupt = nullptr);

  void Close();

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The dotted form of the first IPv4 address of host: 0, or the Winsock
// number of the failure (WSAHOST_NOT_FOUND ...).
int ResolveIPv4(const std::string& host, std::string& dotted);

}  // namespace plat::net
