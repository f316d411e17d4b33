// The operating-system calls that keep files whole and connections honest go
// through this environment, so that a test can make one of them fail.
//
// The wrappers (Open, Write, Rename, Send, Poll, GetAddrInfo ...) call the
// system function of the same name and return what it returns. A test arms a
// fault with ScopedFault: from then on the calls of that kind are counted, and
// the Nth of them (and as many after it as asked) fails without reaching the
// system, with -1 and the chosen errno (GetAddrInfo returns the number as its
// code; BeforeThreadStart throws std::system_error, as the std::thread
// constructor does). Calls without a wrapper here (the random source) ask
// Fails(kind) themselves before the real call. While no fault is armed a
// wrapper costs one relaxed atomic load beside the system call.
//
// Faults are process-wide per linked image: a shared library that links this
// layer statically (libzavcom, the component modules) has its own state, so a
// test arms faults in code it links statically. Calls from every thread are
// counted, in the order they reach the seam, unless the fault is bound to one
// thread (OnlyThisThread). ScopedFault objects may be created and destroyed
// on any thread, one per kind at a time.
//
// On Windows the descriptors are the C runtime's (files, always binary and not
// inherited) and Winsock's SOCKET values (sockets); Rename replaces the target
// as rename does elsewhere; the socket calls report failures, faults included,
// through WSAGetLastError as Winsock does.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <thread>

struct addrinfo;
struct pollfd;
struct sockaddr;

namespace plat::env {

enum class Call {
  kOpen,
  kRead,
  kWrite,
  kFsync,
  kRename,
  kLink,
  kUnlink,
  kMkdir,
  kLock,
  kConnect,
  kLookup,
  kSend,
  kRecv,
  kPoll,
  kThreadStart,
  kRandom,
  kCount_
};

namespace detail {
extern std::atomic<int> g_armed;
bool Trip(Call kind);  // true: fail this call (errno set)
}  // namespace detail

// True when this call of kind is to fail; errno then holds the chosen number.
inline bool Fails(Call kind) {
  return detail::g_armed.load(std::memory_order_relaxed) != 0 && detail::Trip(kind);
}

int Open(const char* path, int flags, mode_t mode = 0);
ssize_t Read(int fd, void* buf, std::size_t len);
ssize_t Write(int fd, const void* buf, std::size_t len);
int Fsync(int fd);
int Rename(const char* from, const char* to);
int Link(const char* from, const char* to);
int Unlink(const char* path);
int Mkdir(const char* path, mode_t mode);
int Flock(int fd, int op);
int Connect(int fd, const sockaddr* addr, unsigned len);
// getaddrinfo; a lookup fault returns its number as the getaddrinfo code
// (EAI_NONAME, EAI_AGAIN ...) instead of setting errno.
int GetAddrInfo(const char* node, const char* service, const addrinfo* hints, addrinfo** res);
ssize_t Send(int fd, const void* buf, std::size_t len, int flags);
ssize_t Recv(int fd, void* buf, std::size_t len, int flags);
int Poll(pollfd* fds, unsigned long n, int timeoutMs);
// Before a std::thread is made: throws std::system_error(EAGAIN or the armed
// errno) when a thread start is to fail.
void BeforeThreadStart();

class ScopedFault {
 public:
  // The nth call of kind from now on (1: the next one) fails with err, and so
  // do the times-1 calls after it (times < 0: every later call).
  ScopedFault(Call kind, int nth, int err, int times = 1);
  ~ScopedFault();
  ScopedFault(const ScopedFault&) = delete;
  ScopedFault& operator=(const ScopedFault&) = delete;

  // From now on only calls made on the calling thread are counted and
  // failed (for code that runs on its caller's thread, beside peers of the
  // same process).
  void OnlyThisThread();

  int seen() const;    // calls of the kind since arming
  int failed() const;  // of which failed

 private:
  Call kind_;
};

}  // namespace plat::env
