/*
 * Downloads a voice file over HTTP, turns raw voice data into a WAV file, and joins the two steps
 * through a temporary file. Download feeds body bytes to a target that opens on first use, then
 * reduces the outcome of the transfer to one detail code. ConvertToWav streams the source block by
 * block into a staged file that takes the target's place only at the commit. DownloadAndConvert
 * stops at the first failure and holds the temporary file for just the length of the call.
 */
#include "features/voice_file.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <vector>

#include "features/voice_disk.h"
#include "features/voice_errors.h"
#include "features/wav.h"
#include "platform/base/folders.h"
#include "platform/base/ini.h"
#include "platform/base/staged_file.h"
#include "platform/http/http_client.h"
#include "platform/http/url.h"
#include "session/session_settings.h"

namespace vonaril {
namespace {

constexpr char kAgent[] = "DIZAVOHTTPDOWN";
constexpr char kRangeHeader[] = "Range:bytes=0-";
constexpr std::size_t kConvertBlock = 64 * 1024;

// A name no other call of this process uses: pid, a counter and a few bits of
// the clock; exclusivity itself comes from CreatePrivateFile.
std::string UniqueTag() {
  // Atomic, so two threads in the same second still get different tags.
  static std::atomic<unsigned> counter{0};
  char buf[64];
  // The mask keeps 20 bits of the seconds, which repeat after about 12 days; they tell apart runs
  // that were given the same process id.
  std::snprintf(buf, sizeof buf, "%ld-%u-%lx", VoiceProcessId(), counter.fetch_add(1),
                static_cast<unsigned long>(time(nullptr)) & 0xFFFFFul);
  return buf;
}

// The download target: opened at the first body byte of a 2xx answer.
class Target {
 public:
  Target(const std::string& path, bool noFollow) : path_(path), noFollow_(noFollow) {}
  // Relies on VoiceOutFile::Open returning true for a file already open: Write calls this for each
  // piece, and only the first call creates or truncates.
  bool Open() { return file_.Open(path_, noFollow_); }
  bool Write(std::string_view bytes) { return Open() && file_.Write(bytes); }
  bool Close() { return file_.Close(); }

 private:
  std::string path_;
  bool noFollow_;
  VoiceOutFile file_;
};

// Errors that settle the matter by themselves are mapped first. The rest fall through to the
// status, so a 404 whose body also broke off is reported as the bad status, while a 200 that broke
// off gives kDownloadBrokeOff.
int DownloadDetail(const plat::http::Response& r) {
  using plat::http::HttpError;
  switch (r.error) {
    case HttpError::kInit:
      return kDownloadNoSession;
    case HttpError::kBadUrl:
      return kDownloadBadAddress;
    case HttpError::kBadRequest:
    case HttpError::kSend:
      return kDownloadNotSent;
    case HttpError::kNoStatus:
      return kDownloadNoStatus;
    case HttpError::kWrite:
      return kDownloadWriteFailed;
    case HttpError::kOk:
    case HttpError::kReceive:
    case HttpError::kTooLarge:
      break;
  }
  if (r.status < 200 || r.status > 299) return kDownloadBadStatus;
  return r.ok() ? 0 : kDownloadBrokeOff;
}

int Download(const std::string& url, const std::string& savePath, bool noFollow, int& detail,
             const DownloadOptions& options) {
  detail = 0;
  plat::http::UrlParts parts;
  std::string address = url;
  if (!plat::http::SplitUrl(address, parts)) {
    if (!plat::http::SplitUrlOrHttp(address, parts)) {
      detail = kDownloadBadAddress;
      return kDownloadFailed;
    }
    address = "http://" + address;
  }
  Target target(savePath, noFollow);
  plat::http::Request req;
  req.url = address;
  req.user_agent = kAgent;
  req.accept = "*/*";
  req.bypass_cache = true;
  req.keep_alive = true;
  req.headers = {kRangeHeader};
  req.follow_redirects = true;
  req.connect_timeout_ms = options.connectTimeoutMs;
  req.total_timeout_ms = options.totalTimeoutMs;
  req.stall_timeout_ms = options.stallTimeoutMs;
  req.cancelled = options.cancelled;
  // Keeps the body of an error answer away from the target, which would otherwise be created and
  // filled with an error page.
  req.sink_success_only = true;
  // Capturing by reference works because Transfer runs to its end on this thread while target is
  // alive. A false from Write ends as kDownloadWriteFailed.
  req.sink = [&target](std::string_view bytes) { return target.Write(bytes); };
  const plat::http::Response r = plat::http::Transfer(req);
  detail = DownloadDetail(r);
  // A 2xx answer without a body still leaves an (empty) file.
  if (detail == 0 && !target.Open()) detail = kDownloadWriteFailed;
  // Closing can be the first sign of a failed write, so it counts as one, but it does not replace
  // an earlier detail.
  if (!target.Close() && detail == 0) detail = kDownloadWriteFailed;
  return detail == 0 ? 0 : kDownloadFailed;
}

}  // namespace

DownloadOptions ReadDownloadOptions() {
  DownloadOptions o;
  const std::string path = SessionSettingsPath();
  if (path.empty()) return o;
  // The default held in the struct is passed as the fallback, so it is stated in one place. The
  // total time-out and cancelled are left for the caller to set.
  o.connectTimeoutMs = plat::IniReadInt(path, kSessionSettingsSection, "VoiceConnectTimeoutMs",
                                        static_cast<int>(o.connectTimeoutMs));
  o.stallTimeoutMs = plat::IniReadInt(path, kSessionSettingsSection, "VoiceStallTimeoutMs",
                                      static_cast<int>(o.stallTimeoutMs));
  return o;
}

long ReadPreviewTimeoutMs() {
  const std::string path = SessionSettingsPath();
  if (path.empty()) return kDefaultPreviewTimeoutMs;
  const long ms = plat::IniReadInt(path, kSessionSettingsSection, "VoicePreviewTimeoutMs",
                                   static_cast<int>(kDefaultPreviewTimeoutMs));
  // A total of 0 means no limit to the transfer, so a zero or negative setting falls back to the
  // default and a preview stays bounded.
  return ms > 0 ? ms : kDefaultPreviewTimeoutMs;
}

// A link at savePath is followed here, since the path is the caller's own choice; the temporary
// file of DownloadAndConvert is opened without following one.
int FileDownload(const std::string& url, const std::string& savePath, int& detail,
                 const DownloadOptions& options) {
  return Download(url, savePath, false, detail, options);
}

int ConvertToWav(int codec, int sampleRate, int bytesPerSample, const std::string& sourcePath,
                 const std::string& wavPath, int& detail) {
  detail = 0;
  auto fail = [&detail](int d) {
    detail = d;
    return kConvertFailed;
  };
  // Checked before a file is touched, so a bad format leaves both paths alone.
  if (!IsKnownCodec(codec) || (bytesPerSample != 1 && bytesPerSample != 2) || sampleRate <= 0)
    return fail(kConvertBadFormat);
  VoiceInFile src;
  std::uint64_t size = 0;
  if (!src.Open(sourcePath, &size)) return fail(kConvertNoSource);

  // Written beside the target and renamed over it, so an older file stays
  // whole until the new one is; created 0666 under the umask, as a new file.
  plat::StagedFile out;
  if (!out.Open(wavPath, 0666)) return fail(kConvertWriteFailed);
  // The header goes out first and takes its sample count from the size at opening; the loop below
  // must therefore consume exactly that many bytes.
  if (!out.Write(WavHeader(SampleCount(codec, size), sampleRate, bytesPerSample)))
    return fail(kConvertWriteFailed);

  std::vector<std::uint8_t> in(kConvertBlock);
  // Sized for the largest block: 65536 ADPCM bytes hold 131072 samples, or 262144 bytes at 16
  // bits.
  std::vector<std::uint8_t> pcm(static_cast<std::size_t>(SampleCount(codec, kConvertBlock)) *
                                static_cast<std::size_t>(bytesPerSample));
  // Lives outside the loop because ADPCM decoding carries its state from one block into the next.
  AdpcmDecoder adpcm;
  std::uint64_t left = size;
  while (left > 0) {
    const std::int64_t n = src.Read(in.data(), in.size());
    // A source that shrinks under us would leave the header promising samples
    // that the file lacks.
    if (n <= 0 || static_cast<std::uint64_t>(n) > left) return fail(kConvertNoSource);
    const std::size_t bytes = DecodeBlock(
        codec, bytesPerSample, {in.data(), static_cast<std::size_t>(n)}, adpcm, pcm.data());
    if (!out.Write({reinterpret_cast<const char*>(pcm.data()), bytes}))
      return fail(kConvertWriteFailed);
    left -= static_cast<std::uint64_t>(n);
  }
  // Up to here the target is untouched; each earlier return drops the staged file instead.
  if (!out.Commit(std::nullopt)) return fail(kConvertWriteFailed);
  return 0;
}

PrivateTempFile::PrivateTempFile(const std::string& suffix) {
  const std::string folder = plat::TempFolder();
  if (folder.empty()) return;
  // Only a taken name is retried, with a new tag each time. Another failure would meet the next
  // name too, so it ends the search and leaves path_ empty.
  for (int attempt = 0; attempt < 20; ++attempt) {
    const std::string path =
        plat::JoinPath(folder, "voice-" + UniqueTag() + "-" + std::to_string(attempt) + suffix);
    const NewFileResult r = CreatePrivateFile(path);
    if (r == NewFileResult::kCreated) {
      path_ = path;
      return;
    }
    if (r != NewFileResult::kTaken) return;
  }
}

PrivateTempFile::~PrivateTempFile() {
  if (!path_.empty()) RemoveVoiceFile(path_);
}

SaveVoiceResult DownloadAndConvert(const std::string& url, int codec, const std::string& wavPath,
                                   const DownloadOptions& options) {
  // Declared before the work, so its destructor removes the file on each return below.
  PrivateTempFile temp(".vox");
  if (!temp.ok()) return {kDownloadFailed, kDownloadWriteFailed};
  SaveVoiceResult r;
  // The file exists already and is reopened by name, hence noFollow: a link put in its place
  // meanwhile is refused. Download closes it before the conversion reads it.
  r.result = Download(url, temp.path(), true, r.detail, options);
  if (r.result != 0) return r;
  r.result = ConvertToWav(codec, 8000, 2, temp.path(), wavPath, r.detail);
  return r;
}

}  // namespace vonaril
