/*
 * Puts a fault check in front of each POSIX call. A wrapper asks Fails once per call, before
 * anything reaches the system, so an injected failure has no side effect: no file is created, no
 * byte is sent. Otherwise the arguments go through and the result comes back as it is. Nothing is
 * retried here, so interrupted calls and short counts are the caller's to handle.
 */
#include "platform/base/fault_env.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>

namespace plat::env {

int Open(const char* path, int flags, mode_t mode) {
  if (Fails(Call::kOpen)) return -1;
  return ::open(path, flags, mode);
}

ssize_t Read(int fd, void* buf, std::size_t len) {
  if (Fails(Call::kRead)) return -1;
  return ::read(fd, buf, len);
}

ssize_t Write(int fd, const void* buf, std::size_t len) {
  if (Fails(Call::kWrite)) return -1;
  return ::write(fd, buf, len);
}

int Fsync(int fd) {
  if (Fails(Call::kFsync)) return -1;
  return ::fsync(fd);
}

int Rename(const char* from, const char* to) {
  if (Fails(Call::kRename)) return -1;
  return ::rename(from, to);
}

int Link(const char* from, const char* to) {
  if (Fails(Call::kLink)) return -1;
  return ::link(from, to);
}

int Unlink(const char* path) {
  if (Fails(Call::kUnlink)) return -1;
  return ::unlink(path);
}

int Mkdir(const char* path, mode_t mode) {
  if (Fails(Call::kMkdir)) return -1;
  return ::mkdir(path, mode);
}

int Flock(int fd, int op) {
  // A fault also hits unlocking, and the lock then stays held until a later unlock or until the
  // file is closed.
  if (Fails(Call::kLock)) return -1;
  return ::flock(fd, op);
}

int Connect(int fd, const sockaddr* addr, unsigned len) {
  if (Fails(Call::kConnect)) return -1;
  return ::connect(fd, addr, static_cast<socklen_t>(len));
}

int GetAddrInfo(const char* node, const char* service, const addrinfo* hints, addrinfo** res) {
  // On a fault *res is not written, so the caller has no list to free.
  if (Fails(Call::kLookup)) return errno;
  return ::getaddrinfo(node, service, hints, res);
}

ssize_t Send(int fd, const void* buf, std::size_t len, int flags) {
  if (Fails(Call::kSend)) return -1;
  return ::send(fd, buf, len, flags);
}

ssize_t Recv(int fd, void* buf, std::size_t len, int flags) {
  if (Fails(Call::kRecv)) return -1;
  return ::recv(fd, buf, len, flags);
}

int Poll(pollfd* fds, unsigned long n, int timeoutMs) {
  if (Fails(Call::kPoll)) return -1;
  return ::poll(fds, static_cast<nfds_t>(n), timeoutMs);
}

void BeforeThreadStart() {
  // Call this right before constructing the std::thread; a throw here means that no thread exists
  // to be joined.
  if (Fails(Call::kThreadStart))
    throw std::system_error(errno, std::generic_category(), "thread start");
}

}  // namespace plat::env
