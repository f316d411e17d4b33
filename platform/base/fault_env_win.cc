/*
 * Gives the wrappers their Windows form. Each asks for a fault first and then calls the C runtime
 * for descriptors, Win32 directly for renaming, linking and locking, or Winsock for sockets.
 * Errors therefore reach the caller by two ways: file calls leave them in errno, translated by
 * Failed where Win32 was called directly, while socket calls leave them in Winsock's own error
 * slot.
 */
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cerrno>
#include <mutex>
#include <system_error>

#include "platform/base/fault_env.h"

namespace plat::env {
namespace {

// The C runtime's number for a system error code, for the file calls that
// go to the system directly.
int ErrnoOf(DWORD code) {
  // Several system codes share one errno, and an unlisted one becomes EIO, so a failure never
  // reports 0.
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return EEXIST;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    default:
      return EIO;
  }
}

int Failed() {
  // Must run straight after the failing call, since another system call may overwrite the last
  // error.
  errno = ErrnoOf(GetLastError());
  return -1;
}

// A socket call that is to fail leaves the armed number where Winsock keeps
// its own.
bool SocketFails(Call kind) {
  if (!Fails(kind)) return false;
  // The number is passed on unchanged, so a test sees exactly what it armed.
  WSASetLastError(errno);
  return true;
}

// Widens the int descriptor to Winsock's type; -1 becomes INVALID_SOCKET.
SOCKET S(int fd) { return static_cast<SOCKET>(fd); }

}  // namespace

int Open(const char* path, int flags, mode_t mode) {
  if (Fails(Call::kOpen)) return -1;
  return ::_open(path, flags | _O_BINARY | _O_NOINHERIT, mode);
}

ssize_t Read(int fd, void* buf, std::size_t len) {
  if (Fails(Call::kRead)) return -1;
  // _read takes an unsigned count but returns an int, so a request is cut to 0x7FFFFFFF bytes; a
  // caller that wants more has to loop.
  return ::_read(fd, buf, static_cast<unsigned>(len > 0x7FFFFFFF ? 0x7FFFFFFF : len));
}

ssize_t Write(int fd, const void* buf, std::size_t len) {
  if (Fails(Call::kWrite)) return -1;
  return ::_write(fd, buf, static_cast<unsigned>(len > 0x7FFFFFFF ? 0x7FFFFFFF : len));
}

int Fsync(int fd) {
  if (Fails(Call::kFsync)) return -1;
  return ::_commit(fd);
}

// The target is replaced, as rename does elsewhere, and the move is on disk
// when the call returns.
int Rename(const char* from, const char* to) {
  if (Fails(Call::kRename)) return -1;
  // Copying is not allowed by the flags, so a move to another volume fails and is reported as
  // EXDEV.
  if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
  return Failed();
}

int Link(const char* from, const char* to) {
  if (Fails(Call::kLink)) return -1;
  // CreateHardLinkA takes the new name first, the reverse of link.
  if (CreateHardLinkA(to, from, nullptr)) return 0;
  return Failed();
}

int Unlink(const char* path) {
  if (Fails(Call::kUnlink)) return -1;
  return ::_unlink(path);
}

int Mkdir(const char* path, mode_t) {
  if (Fails(Call::kMkdir)) return -1;
  return ::_mkdir(path);
}

// op: the flock numbers (1 shared, 2 exclusive, 4 do not wait, 8 unlock) on
// the whole file.
int Flock(int fd, int op) {
  if (Fails(Call::kLock)) return -1;
  const HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  // Zeroed, it sets the range's start to offset 0; the two MAXDWORD halves of the length reach
  // past any file's end.
  OVERLAPPED whole{};
  if (op & 8) return UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &whole) ? 0 : Failed();
  // Shared is LockFileEx's default, so op 1 gives no flags, while op 6 (2 | 4) gives an exclusive
  // lock that does not wait.
  DWORD flags = (op & 2) ? LOCKFILE_EXCLUSIVE_LOCK : 0;
  if (op & 4) flags |= LOCKFILE_FAIL_IMMEDIATELY;
  if (LockFileEx(h, flags, 0, MAXDWORD, MAXDWORD, &whole)) return 0;
  // Handled before Failed, which would turn it into EACCES; callers of flock expect EWOULDBLOCK
  // when another holder has the lock.
  if (GetLastError() == ERROR_LOCK_VIOLATION) {
    errno = EWOULDBLOCK;
    return -1;
  }
  return Failed();
}

int Connect(int fd, const sockaddr* addr, unsigned len) {
  if (SocketFails(Call::kConnect)) return -1;
  return ::connect(S(fd), addr, static_cast<int>(len));
}

int GetAddrInfo(const char* node, const char* service, const addrinfo* hints, addrinfo** res) {
  // Uses Fails and not SocketFails, because the number travels in the return value.
  if (Fails(Call::kLookup)) return errno;
  return ::getaddrinfo(node, service, hints, res);
}

ssize_t Send(int fd, const void* buf, std::size_t len, int flags) {
  if (SocketFails(Call::kSend)) return -1;
  // Winsock's length is an int, so a longer buffer is sent only in part and the return value tells
  // how much.
  return ::send(S(fd), static_cast<const char*>(buf),
                static_cast<int>(len > 0x7FFFFFFF ? 0x7FFFFFFF : len), flags);
}

ssize_t Recv(int fd, void* buf, std::size_t len, int flags) {
  if (SocketFails(Call::kRecv)) return -1;
  return ::recv(S(fd), static_cast<char*>(buf),
                static_cast<int>(len > 0x7FFFFFFF ? 0x7FFFFFFF : len), flags);
}

int Poll(pollfd* fds, unsigned long n, int timeoutMs) {
  if (SocketFails(Call::kPoll)) return -1;
  return ::WSAPoll(fds, n, timeoutMs);
}

void BeforeThreadStart() {
  if (Fails(Call::kThreadStart))
    throw std::system_error(errno, std::generic_category(), "thread start");
}

}  // namespace plat::env
