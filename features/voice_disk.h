// The file calls of the voice downloads and conversions, one file per system:
// voice_disk.cc (POSIX), voice_disk_win.cc (Windows).
//
// Each object owns its open file and closes it in its destructor; one owner,
// one thread. Failures are reported by the return values only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vonaril {

// A file written from its start: created when missing (0666 under the umask),
// truncated when present. With noFollow a link at the path is refused rather
// than followed.
class VoiceOutFile {
 public:
  VoiceOutFile() = default;
  ~VoiceOutFile();
  VoiceOutFile(const VoiceOutFile&) = delete;
  VoiceOutFile& operator=(const VoiceOutFile&) = delete;

  bool Open(const std::string& path, bool noFollow);
  bool is_open() const { return handle_ != -1; }
  // Writes every byte (false on a write error).
  bool Write(std::string_view bytes);
  // False when the system reports a failure at close (the data may be lost).
  bool Close();

 private:
  std::intptr_t handle_ = -1;
};

// A regular file opened for reading (a folder, a device or a pipe is refused).
class VoiceInFile {
 public:
  VoiceInFile() = default;
  ~VoiceInFile();
  VoiceInFile(const VoiceInFile&) = delete;
  VoiceInFile& operator=(const VoiceInFile&) = delete;

  // True with the file's size in *size.
  bool Open(const std::string& path, std::uint64_t* size);
  // The bytes read (0 at the end), or -1 on an error.
  std::int64_t Read(void* data, std::size_t len);

 private:
  std::intptr_t handle_ = -1;
};

enum class NewFileResult { kCreated, kTaken, kFailed };

// Creates a new empty file (mode 0600; on Windows with the access rules of
// its folder), never at an existing name (a link at the path counts as
// taken): kTaken when the name exists, kFailed for any other failure.
NewFileResult CreatePrivateFile(const std::string& path);

// Removes the name (not what a link names); quiet when it is gone.
void RemoveVoiceFile(const std::string& path);

// This process's id, for unique names.
long VoiceProcessId();

}  // namespace vonaril
