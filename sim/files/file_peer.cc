/*
 * Serves the files of a release folder over HTTP through one catch-all handler and spoils chosen
 * answers on request. A request's path is recorded, then Answer looks up its fault, resolves it to
 * a file on disk, swaps in a zipped or altered copy from the cache folder where needed, and
 * streams the result in pieces. Faults in the content are built into those copies, while faults in
 * the delivery act inside the streaming callback. mu_ guards the faults, the recorded requests and
 * the stop flag; zip_mu_ guards the table of built zips. A peer starts once: neither the server
 * object nor the stop flag is ever reset.
 */
#include "sim/files/file_peer.h"

#include <httplib.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace sim {
namespace {

using namespace std::chrono_literals;

// Indexed by the value of FileFault, so the order here must follow the enum; FileFaultName and
// ParseFileFault both rely on it.
constexpr const char* kFaultNames[] = {"none",       "404",          "500",        "short",
                                       "stall",      "slow",         "zip-size",   "zip-minute",
                                       "zip-dotdot", "zip-absolute", "zip-link",   "zip-extra",
                                       "tampered",   "trickle",      "zip-folders"};

bool ReadAll(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// The time libzip must be given so that the entry's DOS fields read as the
// file's time plus nine hours: libzip converts with the local zone.
time_t EntryTime(time_t file_mtime, int shift_minutes) {
  // Example: 20:30 UTC shifts to 05:30 of the next day. gmtime_r splits that into fields and
  // mktime reads them as local time, so libzip's own conversion to local time gives 05:30 back in
  // whatever zone the process runs.
  time_t shifted = file_mtime + 9 * 3600 + shift_minutes * 60;
  std::tm tm{};
  gmtime_r(&shifted, &tm);
  // -1 lets mktime work out daylight saving for that date; a fixed value could move the hour by
  // one.
  tm.tm_isdst = -1;
  return mktime(&tm);
}

// Refuses ".." anywhere, even inside a name such as "a..b", so a name that passes stays directly
// in the folder it is appended to.
bool PlainName(const std::string& n) {
  return !n.empty() && n.find('/') == std::string::npos && n.find("..") == std::string::npos;
}

}  // namespace

const char* FileFaultName(FileFault f) { return kFaultNames[static_cast<int>(f)]; }

// An unknown name leaves out as it was.
bool ParseFileFault(const std::string& name, FileFault& out) {
  for (int i = 0; i < static_cast<int>(std::size(kFaultNames)); ++i) {
    if (name == kFaultNames[i]) {
      out = static_cast<FileFault>(i);
      return true;
    }
  }
  return false;
}

FilePeer::FilePeer(std::string release_dir, std::string address, int port)
    : release_(std::move(release_dir)), address_(std::move(address)), port_(port) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base == '/' ? base : "/tmp") + "/zav-filepeer-XXXXXX";
  // mkdtemp writes the final name into pattern. On failure cache_ stays empty, which makes Start
  // return false.
  if (mkdtemp(pattern.data()) != nullptr) cache_ = pattern;
}

FilePeer::~FilePeer() {
  // Must come before the removal: a running answer may still write to or read from the cache
  // folder.
  Stop();
  std::error_code ec;
  if (!cache_.empty()) std::filesystem::remove_all(cache_, ec);
}

bool FilePeer::Start() {
  if (server_ || cache_.empty()) return false;
  server_ = std::make_unique<httplib::Server>();
  server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    {
      // The lock ends before Answer runs, because FaultFor takes the same non-recursive mutex.
      std::lock_guard<std::mutex> lock(mu_);
      requests_.push_back(req.path);
    }
    Answer(req.path, &res);
  });
  // Binding happens before the thread starts, so port_ holds the real port and BaseUrl is right
  // once Start returns true.
  if (port_ == 0) {
    port_ = server_->bind_to_any_port(address_);
    if (port_ <= 0) return false;
  } else if (!server_->bind_to_port(address_, port_)) {
    return false;
  }
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!server_->is_running()) {
    if (std::chrono::steady_clock::now() > deadline) {
      Stop();
      return false;
    }
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

void FilePeer::Stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Set under the mutex so that a Wait between testing the flag and going to sleep cannot miss
    // the notification. Waiting answers are released before the server is stopped; otherwise the
    // join could last as long as a stalled answer's 60 seconds.
    stopping_ = true;
  }
  stop_cv_.notify_all();
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

// True when the whole time passed, false as soon as the peer is stopping. The mutex is released
// during the sleep, so other requests go on.
bool FilePeer::Wait(std::chrono::milliseconds d) {
  std::unique_lock<std::mutex> lock(mu_);
  return !stop_cv_.wait_for(lock, d, [this] { return stopping_; });
}

std::string FilePeer::BaseUrl() const { return "http://" + address_ + ":" + std::to_string(port_); }

void FilePeer::SetFault(const std::string& path, FileFault fault) {
  std::lock_guard<std::mutex> lock(mu_);
  faults_[path] = fault;
}

void FilePeer::ClearFaults() {
  std::lock_guard<std::mutex> lock(mu_);
  faults_.clear();
}

FileFault FilePeer::FaultFor(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = faults_.find(path);
  return it == faults_.end() ? FileFault::kNone : it->second;
}

std::vector<std::string> FilePeer::Requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

std::size_t FilePeer::CountRequests(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mu_);
  return static_cast<std::size_t>(std::count(requests_.begin(), requests_.end(), path));
}

void FilePeer::ClearRequests() {
  std::lock_guard<std::mutex> lock(mu_);
  requests_.clear();
}

bool FilePeer::Resolve(const std::string& path, std::string& file, bool& zipped,
                       bool& signature) const {
  zipped = signature = false;
  // Returned without a check that the file exists; a missing one is noticed by the stat in Answer
  // and gives 500 instead of 404.
  if (path == "/NewDown/VersionInfo.Ini" || path == "/NewDown/VersionInfo.Ini.sig") {
    file = release_ + "/" + path.substr(std::string("/NewDown/").size());
    return true;
  }
  std::string rest;
  if (path.rfind("/NewDown/Ziped/", 0) == 0) {
    rest = path.substr(std::string("/NewDown/Ziped/").size());
    // The size test also refuses a bare ".zip", which would leave no name.
    if (rest.size() <= 4 || rest.compare(rest.size() - 4, 4, ".zip") != 0) return false;
    rest.resize(rest.size() - 4);
    zipped = true;
  } else if (path.rfind("/NewDown/UnZiped/", 0) == 0) {
    rest = path.substr(std::string("/NewDown/UnZiped/").size());
  } else {
    return false;
  }
  std::string folder = release_;
  // Only one leading "Config/" is taken off. "Config/c.ini" becomes "c.ini" in the Config folder,
  // while "Config/../../x" leaves "../../x", which PlainName refuses.
  if (rest.rfind("Config/", 0) == 0) {
    rest = rest.substr(7);
    folder += "/Config";
  }
  if (!PlainName(rest)) return false;
  file = folder + "/" + rest;
  struct stat st;
  return stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string FilePeer::ZipFor(const std::string& file, FileFault fault) {
  // Relies on the enum order: the faults before kZipSizeDiffers do not change the zip and share
  // the "none" copy. kTrickle lies in the later range and gets a copy of its own, with the same
  // content.
  const bool zip_fault = fault >= FileFault::kZipSizeDiffers;
  const std::string key = file + "\n" + (zip_fault ? FileFaultName(fault) : "none");
  // Held for the whole build, so two requests for one key cannot build it twice and the number
  // taken from zips_.size() stays unique.
  std::lock_guard<std::mutex> lock(zip_mu_);
  if (auto it = zips_.find(key); it != zips_.end()) return it->second;
  struct stat st;
  if (stat(file.c_str(), &st) != 0) return "";
  const std::string name = std::filesystem::path(file).filename().string();
  const std::string out = cache_ + "/" + std::to_string(zips_.size()) + ".zip";
  int err = 0;
  zip_t* z = zip_open(out.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (z == nullptr) return "";
  // Buffers that libzip reads at zip_close.
  std::string body;
  const bool own_body = fault == FileFault::kZipSizeDiffers || fault == FileFault::kTampered;
  zip_source_t* src = nullptr;
  if (own_body) {
    if (!ReadAll(file, body)) body.clear();
    if (fault == FileFault::kZipSizeDiffers) body += 'x';
    // Flips one bit of the middle byte, so the size stays the same: in 5000 times 'a', byte 2500
    // becomes 'A'. An empty file is left as it is.
    if (fault == FileFault::kTampered && !body.empty()) body[body.size() / 2] ^= 0x20;
    src = zip_source_buffer(z, body.data(), body.size(), 0);
  } else {
    src = zip_source_file(z, file.c_str(), 0, -1);
  }
  zip_int64_t idx = src == nullptr ? -1 : zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE);
  if (idx < 0) {
    // libzip takes over the source only when the add succeeds; after a failure it is still ours to
    // free.
    if (src != nullptr) zip_source_free(src);
    zip_discard(z);
    return "";
  }
  zip_file_set_mtime(z, static_cast<zip_uint64_t>(idx),
                     EntryTime(st.st_mtim.tv_sec, fault == FileFault::kZipMinuteDiffers ? 2 : 0),
                     0);
  // Static, because libzip reads it at zip_close, long after add_extra has returned.
  static const char kEvil[] = "not part of the release\n";
  auto add_extra = [&](const char* entry, bool link) {
    zip_source_t* s = zip_source_buffer(z, kEvil, sizeof kEvil - 1, 0);
    zip_int64_t i = s == nullptr ? -1 : zip_file_add(z, entry, s, ZIP_FL_OVERWRITE);
    if (i < 0) {
      if (s != nullptr) zip_source_free(s);
      return;
    }
    if (link) {
      // The Unix mode belongs in the upper 16 bits of the attributes; S_IFLNK marks the entry as a
      // symbolic link, whose content is then its target.
      zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(i), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
    }
  };
  if (fault == FileFault::kZipDotDot) add_extra("../escaped.txt", false);
  if (fault == FileFault::kZipAbsolute) add_extra("/tmp/zav-filepeer-absolute.txt", false);
  if (fault == FileFault::kZipLink) add_extra("link-to-elsewhere", true);
  if (fault == FileFault::kZipExtraFile) add_extra("readme-extra.txt", false);
  if (fault == FileFault::kZipFolders) {
    // A folder entry named like every other file of the release.
    for (const char* sub : {"", "/Config"}) {
      std::error_code ec;
      for (const auto& e : std::filesystem::directory_iterator(release_ + sub, ec)) {
        const std::string other = e.path().filename().string();
        if (e.is_regular_file(ec) && other != name) zip_dir_add(z, other.c_str(), 0);
      }
    }
  }
  // The sources are read and the archive is written here. A failed close leaves the archive open,
  // hence the discard, and the key is stored only after success, so a later request tries again.
  if (zip_close(z) != 0) {
    zip_discard(z);
    return "";
  }
  zips_[key] = out;
  return out;
}

// Builds only the fault-free copies; those with a zip fault are still made at their first request.
bool FilePeer::PrepareZips() {
  for (const char* sub : {"", "/Config"}) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(release_ + sub, ec)) {
      if (!e.is_regular_file()) continue;
      const std::string n = e.path().filename().string();
      if (n == "VersionInfo.Ini" || n == "VersionInfo.Ini.sig") continue;
      if (ZipFor(e.path().string(), FileFault::kNone).empty()) return false;
    }
  }
  return true;
}

void FilePeer::Answer(const std::string& path, void* response) {
  auto& res = *static_cast<httplib::Response*>(response);
  const FileFault fault = FaultFor(path);
  std::string file;
  bool zipped = false, signature = false;
  if (fault == FileFault::kNotFound || !Resolve(path, file, zipped, signature)) {
    res.status = 404;
    res.set_content("<html><body>404 Not Found</body></html>", "text/html");
    return;
  }
  if (fault == FileFault::kServerError) {
    res.status = 500;
    res.set_content("<html><body>500 Internal Server Error</body></html>", "text/html");
    return;
  }
  if (zipped) {
    // Empty when the build failed, which the check below turns into a 500.
    file = ZipFor(file, fault);
  } else if (fault == FileFault::kTampered) {
    std::string body;
    struct stat st;
    if (ReadAll(file, body) && !body.empty() && stat(file.c_str(), &st) == 0) {
      body[body.size() / 2] ^= 0x20;
      const std::string copy =
          cache_ + "/tampered-" + std::to_string(std::hash<std::string>{}(file));
      // The temporary stream closes at the end of this statement, so the copy is complete before
      // the stat below takes its size.
      std::ofstream(copy, std::ios::binary) << body;
      file = copy;
    }
  }
  struct stat st;
  if (file.empty() || stat(file.c_str(), &st) != 0) {
    res.status = 500;
    res.set_content("<html><body>zipped copy failed</body></html>", "text/html");
    return;
  }
  const size_t size = static_cast<size_t>(st.st_size);
  // Shared because the callback runs after Answer has returned and must keep the stream alive.
  auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
  res.status = 200;
  // The full size is announced whatever the fault; a callback that returns false breaks the body
  // off before that length.
  res.set_content_provider(
      size, zipped ? "application/zip" : "application/octet-stream",
      [this, in, size, fault](size_t offset, size_t length, httplib::DataSink& sink) {
        if (fault == FileFault::kShortBody && offset >= size / 2) return false;
        if (fault == FileFault::kStall && offset >= std::min<size_t>(1024, size / 2)) {
          Wait(60s);
          return false;
        }
        // With the 40 ms pause below, slow pieces of 16 KiB come to at most about 400 KiB a
        // second.
        size_t piece = std::min<size_t>(length, fault == FileFault::kSlow ? 16 * 1024 : 64 * 1024);
        if (fault == FileFault::kTrickle) {
          // 16 bytes every 50 ms: never silent, but hours for a large file.
          piece = std::min<size_t>(piece, 16);
          if (offset > 0 && !Wait(50ms)) return false;
        }
        // Cuts the last piece at the half: 5000 bytes end at 2500. The subtraction cannot wrap,
        // since offsets from the half on have already returned above; the stall limit works the
        // same way.
        if (fault == FileFault::kShortBody) piece = std::min(piece, size / 2 - offset);
        if (fault == FileFault::kStall)
          piece = std::min(piece, std::min<size_t>(1024, size / 2) - offset);
        if (fault == FileFault::kSlow && offset > 0 && !Wait(40ms)) return false;
        std::string buf(piece, '\0');
        in->seekg(static_cast<std::streamoff>(offset));
        in->read(buf.data(), static_cast<std::streamsize>(piece));
        if (in->gcount() <= 0) return false;
        return sink.write(buf.data(), static_cast<size_t>(in->gcount()));
      });
}

}  // namespace sim
