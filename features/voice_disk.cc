/*
 * Wraps the POSIX file calls so that callers see only success, failure or a byte count. An object
 * holds its descriptor in handle_, where -1 means none, and the destructor closes whatever is
 * still held.
 */
#include "features/voice_disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vonaril {
namespace {

int Fd(std::intptr_t h) { return static_cast<int>(h); }

}  // namespace

VoiceOutFile::~VoiceOutFile() { Close(); }

bool VoiceOutFile::Open(const std::string& path, bool noFollow) {
  // A second Open on an open object keeps the current file and does not look at the new path.
  if (is_open()) return true;
  int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
  if (noFollow) flags |= O_NOFOLLOW;
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) return false;
  handle_ = fd;
  return true;
}

bool VoiceOutFile::Write(std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t size = bytes.size();
  while (size > 0) {
    const ssize_t n = ::write(Fd(handle_), p, size);
    if (n < 0) {
      // Interrupted by a signal before any byte was written, so the same bytes are tried again.
      if (errno == EINTR) continue;
      return false;
    }
    // write may take only part of the bytes; the loop goes on with the rest.
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool VoiceOutFile::Close() {
  if (!is_open()) return true;
  const int fd = Fd(handle_);
  // Cleared before the close, so the destructor cannot close the same descriptor again, even when
  // close fails.
  handle_ = -1;
  return ::close(fd) == 0;
}

VoiceInFile::~VoiceInFile() {
  if (handle_ != -1) ::close(Fd(handle_));
}

bool VoiceInFile::Open(const std::string& path, std::uint64_t* size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Stored before the checks, so a refused folder or device is still closed by the destructor.
  handle_ = fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

std::int64_t VoiceInFile::Read(void* data, std::size_t len) {
  for (;;) {
    const ssize_t n = ::read(Fd(handle_), data, len);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

NewFileResult CreatePrivateFile(const std::string& path) {
  // With O_EXCL an existing name, even a dangling link, fails with EEXIST, which becomes kTaken
  // below.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return NewFileResult::kCreated;
  }
  return errno == EEXIST ? NewFileResult::kTaken : NewFileResult::kFailed;
}

void RemoveVoiceFile(const std::string& path) { ::unlink(path.c_str()); }

long VoiceProcessId() { return static_cast<long>(::getpid()); }

}  // namespace vonaril
