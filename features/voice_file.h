// Voice files: the download of a raw telephone audio file over HTTP and its
// conversion into a PCM WAV file (codecs and layout: features/wav.h).
//
// FileDownload fetches one address with a GET through platform/http
// (libcurl): agent "DIZAVOHTTPDOWN", Accept "*/*", no-cache, keep-alive and
// the one extra header "Range:bytes=0-" (the whole file, every time). An
// address without a scheme is read with "http://" in front; only http and
// https are spoken, also across redirects (at most 5). The target is created
// (or truncated) only once a 2xx status has arrived, so a refused request
// leaves no file; a target that cannot be created or written fails with
// -107, and a body that ends before its announced length, breaks off or
// stalls fails with -104 (the part written so far stays for the caller to
// remove). Time-outs (DownloadOptions): the connection must be made within
// connectTimeoutMs, and a transfer that moves no byte for stallTimeoutMs is
// given up, so no download blocks its thread for good.
//
// ConvertToWav reads the source in blocks and writes the WAV file beside the
// target under a unique name, then renames it over the target: a failure
// leaves any older file at the target as it was and no partial file behind.
//
// PrivateTempFile is a file of this process in the user's private temporary
// folder (platform/base/folders.h), created exclusively (never an existing
// file, never through a link) and removed by its destructor.
//
// All of it is synchronous on the calling thread and keeps no state between
// calls; any thread.
#pragma once

#include <functional>
#include <string>

namespace vonaril {

struct DownloadOptions {
  long connectTimeoutMs = 10000;
  long stallTimeoutMs = 30000;
  long totalTimeoutMs = 0;  // 0: none (a long file may take long)
  // True: give the download up (checked about once a second).
  std::function<bool()> cancelled = nullptr;
};

// The time-outs of the component's downloads: Vonaril.ini [SERVICE]
// VoiceConnectTimeoutMs (default 10000) and VoiceStallTimeoutMs (default
// 30000), read from the settings file at each call. A preview download is
// bounded as a whole as well: VoicePreviewTimeoutMs (default 60000) is its
// total time from the request to the last byte.
DownloadOptions ReadDownloadOptions();
inline constexpr long kDefaultPreviewTimeoutMs = 60000;
long ReadPreviewTimeoutMs();

// 0, or kDownloadFailed with detail set (features/voice_errors.h).
int FileDownload(const std::string& url, const std::string& savePath, int& detail,
                 const DownloadOptions& options = {});

// 0 (detail 0), or kConvertFailed with detail kConvertNoSource,
// kConvertWriteFailed or kConvertBadFormat. Nothing is written for an unknown
// codec or a sample size other than 1 and 2.
int ConvertToWav(int codec, int sampleRate, int bytesPerSample, const std::string& sourcePath,
                 const std::string& wavPath, int& detail);

class PrivateTempFile {
 public:
  // `suffix` ends the name (".vox"). path() is empty when no file could be
  // made (no private folder, or the folder refused the file).
  explicit PrivateTempFile(const std::string& suffix);
  ~PrivateTempFile();
  PrivateTempFile(const PrivateTempFile&) = delete;
  PrivateTempFile& operator=(const PrivateTempFile&) = delete;

  const std::string& path() const { return path_; }
  bool ok() const { return !path_.empty(); }

 private:
  std::string path_;
};

// Downloads into a fresh private temporary file and converts it to a 16-bit
// 8 kHz WAV file at wavPath; the temporary file is removed whatever happens.
// Returns 0, or the first failure: kDownloadFailed (download detail) or
// kConvertFailed (conversion detail). No private folder: kDownloadFailed
// with kDownloadWriteFailed.
struct SaveVoiceResult {
  int result = 0;
  int detail = 0;
};
SaveVoiceResult DownloadAndConvert(const std::string& url, int codec, const std::string& wavPath,
                                   const DownloadOptions& options);

}  // namespace vonaril
