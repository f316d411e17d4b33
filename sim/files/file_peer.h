// The update file server as the tests, the benchmark and the demo see it.
//
// Serves a release folder (files at its top, and in its Config/ folder) at
// the update paths:
//   /NewDown/VersionInfo.Ini and /NewDown/VersionInfo.Ini.sig   the folder's files
//   /NewDown/UnZiped/N, /NewDown/UnZiped/Config/N                 the plain files
//   /NewDown/Ziped/N.zip, /NewDown/Ziped/Config/N.zip             zipped copies
// A zipped copy holds the one file, deflated, with the entry time that reads
// as the file's time under the updater's rule (UTC plus nine hours); it is
// made at the first request (or by PrepareZips) in a cache folder of the peer
// and kept. Files are streamed from disk, never held whole.
//
// Faults, per served path: 404, 500 with an error page, a short body (the
// announced length, half the bytes, then the connection closes), a stall (a
// little, then nothing until the peer stops), a slow body (small pieces with
// short pauses, for watching progress), zips whose file differs in size or in
// its minute, zips with an extra entry that leaves the folder ("../", an
// absolute path, a link), a zip with a further harmless file, a tampered
// file (one byte changed, same size and time; zipped and plain), a trickle
// (16 bytes every 50 ms: never silent, far below any usable rate) and a zip
// that also holds a folder entry named like every other file of the release.
//
// Ownership and threads: the peer owns its server, the accept thread and the
// cache folder (removed by the destructor); Stop() or the destructor ends and
// waits for them (a stalled answer is released). Every other member may be
// called from any thread at any time. A request is recorded before it is
// answered.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace sim {

enum class FileFault {
  kNone,
  kNotFound,
  kServerError,
  kShortBody,
  kStall,
  kSlow,
  kZipSizeDiffers,
  kZipMinuteDiffers,
  kZipDotDot,
  kZipAbsolute,
  kZipLink,
  kZipExtraFile,
  kTampered,
  kTrickle,
  kZipFolders,
};

// "none", "404", "500", "short", "stall", "slow", "zip-size", "zip-minute",
// "zip-dotdot", "zip-absolute", "zip-link", "zip-extra", "tampered", "trickle",
// "zip-folders".
const char* FileFaultName(FileFault f);
bool ParseFileFault(const std::string& name, FileFault& out);

class FilePeer {
 public:
  // Port 0 takes an ephemeral port.
  FilePeer(std::string release_dir, std::string address, int port = 0);
  ~FilePeer();
  FilePeer(const FilePeer&) = delete;
  FilePeer& operator=(const FilePeer&) = delete;

  bool Start();
  void Stop();
  std::string BaseUrl() const;

  // The fault for one path as requested (decoded), e.g. "/NewDown/Ziped/a.dll.zip".
  void SetFault(const std::string& path, FileFault fault);
  void ClearFaults();
  // Builds the zipped copy of every file of the release folder now.
  bool PrepareZips();

  // Decoded paths of every request so far, in arrival order.
  std::vector<std::string> Requests() const;
  std::size_t CountRequests(const std::string& path) const;
  void ClearRequests();

 private:
  struct Served;
  void Answer(const std::string& path, void* response);
  FileFault FaultFor(const std::string& path) const;
  bool Resolve(const std::string& path, std::string& file, bool& zipped, bool& signature) const;
  std::string ZipFor(const std::string& file, FileFault fault);
  bool Wait(std::chrono::milliseconds d);

  std::string release_, address_, cache_;
  int port_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  mutable std::mutex mu_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  std::map<std::string, FileFault> faults_;
  std::map<std::string, std::string> zips_;  // (file, fault) key -> zip in the cache
  std::mutex zip_mu_;
  std::vector<std::string> requests_;
};

}  // namespace sim
