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
namespace detail {

std::atomic<int> g_armed{0};

namespace {

struct Slot {
  bool armed = false;
  bool oneThread = false;
  std::thread::id thread;
  int nth = 0, err = 0, times = 0;
  int seen = 0, failed = 0;
};

std::mutex& Lock() {
  static std::mutex m;
  return m;
}

Slot& SlotOf(Call kind) {
  static Slot slots[static_cast<int>(Call::kCount_)];
  return slots[static_cast<int>(kind)];
}

}  // namespace

bool Trip(Call kind) {
  std::lock_guard<std::mutex> lock(Lock());
  Slot& s = SlotOf(kind);
  if (!s.armed || (s.oneThread && s.thread != std::this_thread::get_id())) return false;
  ++s.seen;
  if (s.seen < s.nth) return false;
  if (s.times >= 0 && s.seen >= s.nth + s.times) return false;
  ++s.failed;
  errno = s.err;
  return true;
}

}  // namespace detail

ScopedFault::ScopedFault(Call kind, int nth, int err, int times) : kind_(kind) {
  std::lock_guard<std::mutex> lock(detail::Lock());
  detail::Slot& s = detail::SlotOf(kind);
  const bool wasArmed = s.armed;
  s = detail::Slot{};
  s.armed = true;
  s.nth = nth < 1 ? 1 : nth;
  s.err = err;
  s.times = times;
  if (!wasArmed) detail::g_armed.fetch_add(1);
}

ScopedFault::~ScopedFault() {
  std::lock_guard<std::mutex> lock(detail::Lock());
  detail::Slot& s = detail::SlotOf(kind_);
  if (s.armed) detail::g_armed.fetch_sub(1);
  s = detail::Slot{};
}

void ScopedFault::OnlyThisThread() {
  std::lock_guard<std::mutex> lock(detail::Lock());
  detail::Slot& s = detail::SlotOf(kind_);
  s.oneThread = true;
  s.thread = std::this_thread::get_id();
}

int ScopedFault::seen() const {
  std::lock_guard<std::mutex> lock(detail::Lock());
  return detail::SlotOf(kind_).seen;
}

int ScopedFault::failed() const {
  std::lock_guard<std::mutex> lock(detail::Lock());
  return detail::SlotOf(kind_).failed;
}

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
  if (Fails(Call::kLock)) return -1;
  return ::flock(fd, op);
}

int Connect(int fd, const sockaddr* addr, unsigned len) {
  if (Fails(Call::kConnect)) return -1;
  return ::connect(fd, addr, static_cast<socklen_t>(len));
}

int GetAddrInfo(const char* node, const char* service, const addrinfo* hints, addrinfo** res) {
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
  if (Fails(Call::kThreadStart))
    throw std::system_error(errno, std::generic_category(), "thread start");
}

}  // namespace plat::env
