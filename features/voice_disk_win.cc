/*
 * Win32 disk access for the voice files: a write handle, a read handle that also reports its size,
 * an exclusive create, a delete and the process id. Handles are kept as integers with -1 for none,
 * the same value as INVALID_HANDLE_VALUE. The destructors close what is still open, and failures
 * come back as return values.
 */
#include <windows.h>

#include "features/voice_disk.h"

namespace vonaril {
namespace {

// Other openers may read, write and remove the file meanwhile, as on POSIX.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE H(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
std::intptr_t Keep(HANDLE h) { return reinterpret_cast<std::intptr_t>(h); }

// The file type rules out pipes and consoles; the attributes rule out folders and links. A failed
// query counts as not plain.
bool IsPlainFile(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  return ::GetFileType(h) == FILE_TYPE_DISK && ::GetFileInformationByHandle(h, &info) &&
         (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

}  // namespace

VoiceOutFile::~VoiceOutFile() { Close(); }

bool VoiceOutFile::Open(const std::string& path, bool noFollow) {
  // A second call leaves the open file and its position alone, so a caller may ask for the file
  // before each write.
  if (is_open()) return true;
  HANDLE h;
  if (noFollow) {
    // The link itself is opened (FILE_FLAG_OPEN_REPARSE_POINT), found to be
    // one and refused; a plain file is truncated only after that check.
    h = ::CreateFileA(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    // A fresh handle stands at position 0, so SetEndOfFile here empties the file.
    if (!IsPlainFile(h) || !::SetEndOfFile(h)) {
      ::CloseHandle(h);
      return false;
    }
  } else {
    h = ::CreateFileA(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
  }
  handle_ = Keep(h);
  return true;
}

bool VoiceOutFile::Write(std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t size = bytes.size();
  while (size > 0) {
    // WriteFile takes a 32-bit length, so larger data goes out in pieces of 1 GiB: 2.5 GiB takes
    // calls of 1, 1 and 0.5 GiB.
    const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD n = 0;
    // A success that wrote nothing would otherwise repeat this loop forever.
    if (!::WriteFile(H(handle_), p, chunk, &n, nullptr) || n == 0) return false;
    p += n;
    size -= n;
  }
  return true;
}

bool VoiceOutFile::Close() {
  if (!is_open()) return true;
  const HANDLE h = H(handle_);
  // Cleared before the close, so the destructor cannot close the same handle again even if
  // CloseHandle fails.
  handle_ = -1;
  return ::CloseHandle(h) != 0;
}

VoiceInFile::~VoiceInFile() {
  if (handle_ != -1) ::CloseHandle(H(handle_));
}

bool VoiceInFile::Open(const std::string& path, std::uint64_t* size) {
  const HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // Stored before the checks below, so a source refused by them is still closed by the destructor.
  handle_ = Keep(h);
  LARGE_INTEGER n{};
  if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileSizeEx(h, &n)) return false;
  *size = static_cast<std::uint64_t>(n.QuadPart);
  return true;
}

std::int64_t VoiceInFile::Read(void* data, std::size_t len) {
  // May deliver less than len; the caller loops. 0 is the end of the file and -1 an error.
  const DWORD chunk = len > 0x40000000u ? 0x40000000u : static_cast<DWORD>(len);
  DWORD n = 0;
  if (!::ReadFile(H(handle_), data, chunk, &n, nullptr)) return -1;
  return n;
}

NewFileResult CreatePrivateFile(const std::string& path) {
  // CREATE_NEW fails on any existing name, a link included. The file takes
  // the access rules of its folder, the user's private temporary folder.
  const HANDLE h = ::CreateFileA(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    ::CloseHandle(h);
    return NewFileResult::kCreated;
  }
  // Read at once, since a later API call may overwrite it. Only a taken name is worth another try
  // with a new one.
  const DWORD e = ::GetLastError();
  return e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS ? NewFileResult::kTaken
                                                             : NewFileResult::kFailed;
}

void RemoveVoiceFile(const std::string& path) { ::DeleteFileA(path.c_str()); }

long VoiceProcessId() { return static_cast<long>(::GetCurrentProcessId()); }

}  // namespace vonaril
