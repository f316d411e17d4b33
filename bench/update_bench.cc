// Updating 100 files of 1 MB from the file server stand-in (zipped copies,
// signed list, SHA-256 checks, staged apply) into an empty install folder,
// against doing the same by hand: the curl program fetching the same 100 zips
// from the same stand-in, unzip unpacking them into an empty folder and one
// sync of the unpacked files, round by round.
//   tidewell_update       our time / curl + unzip + sync
//   tidewell_peak_rss_mb  how far the process's peak resident memory rose
//                         above its size before an update (downloads stream
//                         to files, so it stays far below the 100 MB moved)
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/harness.h"
#include "platform/base/folders.h"
#include "platform/base/scratch_dir.h"
#include "sim/files/file_peer.h"
#include "sim/web/loopback.h"
#include "updater/release_list.h"
#include "updater/signing.h"
#include "updater/update_run.h"

namespace {

constexpr int kFiles = 100;
constexpr size_t kFileBytes = 1 << 20;

class QuietView : public tidewell::UpdateView {
 public:
  void ShowLog(const std::string&) override {}
  void ShowError(const std::string&) override { ++errors; }
  void WorkBegin(std::uint64_t) override {}
  void Work(std::uint64_t) override {}
  void Wait(std::chrono::milliseconds) override {}
  bool AskRestartHost() override { return false; }
  bool AskRunOldVersion() override { return false; }
  int errors = 0;
};

long StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
  }
  return 0;
}

// Runs a program with its arguments; false when it failed.
bool Run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// curl fetching every address in one run, then unzip on each zip into `into`,
// then one sync of the unpacked files and their folder.
bool ByHand(const std::vector<std::string>& urls, const std::string& zips,
            const std::string& into) {
  std::vector<std::string> args = {"curl", "-s", "-f"};
  for (size_t i = 0; i < urls.size(); ++i) {
    args.push_back("-o");
    args.push_back(zips + "/" + std::to_string(i) + ".zip");
    args.push_back(urls[i]);
  }
  if (!Run(args)) return false;
  for (size_t i = 0; i < urls.size(); ++i)
    if (!Run({"unzip", "-q", "-o", zips + "/" + std::to_string(i) + ".zip", "-d", into}))
      return false;
  // One sync of what was unpacked (not of the whole machine).
  std::vector<std::string> sync = {"sync", into};
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(into, ec)) sync.push_back(e.path());
  return Run(sync);
}

std::size_t FilesIn(const std::string& dir) {
  std::size_t n = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    n += e.is_regular_file() && e.file_size() == kFileBytes;
  return n;
}

void Update() {
  using zavbench::Check;
  plat::ScratchDir scratch;
  const std::string release = scratch / "release";
  std::filesystem::create_directories(release + "/Config");
  std::mt19937_64 gen(42);
  std::string body(kFileBytes, '\0');
  std::vector<std::string> urls;
  for (int i = 0; i < kFiles; ++i) {
    for (size_t j = 0; j + 8 <= body.size(); j += 8) {
      const std::uint64_t v = gen();
      std::memcpy(&body[j], &v, 8);
    }
    const std::string name = "part" + std::to_string(i) + ".bin";
    plat::WriteFileAtomic(release + "/" + name, body, 0644);
  }
  auto keys = tidewell::GenerateKeyPair();
  std::string error;
  Check(keys && tidewell::WriteSignedRelease(release, keys->private_pem, error),
        "release: " + error);
  sim::FilePeer peer(release, sim::PerProcessLoopback(5));
  Check(peer.Start() && peer.PrepareZips(), "file server stand-in failed");
  for (int i = 0; i < kFiles; ++i) {
    urls.push_back(peer.BaseUrl() + "/NewDown/Ziped/part" + std::to_string(i) + ".bin.zip");
  }
  tidewell::UpdateSettings settings;
  settings.server = peer.BaseUrl();
  settings.public_key = keys->public_b64;
  settings.host_program = "no-host-in-the-benchmark";

  double peakMb = 0;
  int round = 0;
  zavbench::CompareSeconds(
      "tidewell_update", "1.5",
      [&] {
        const std::string zips = scratch / ("zips" + std::to_string(round));
        const std::string into = scratch / ("unzipped" + std::to_string(round++));
        std::filesystem::create_directories(zips);
        std::filesystem::create_directories(into);
        const double s = zavbench::SecondsOf(
            [&] { Check(ByHand(urls, zips, into), "curl, unzip or sync failed"); });
        Check(FilesIn(into) == kFiles, "unzip left files out");
        std::filesystem::remove_all(zips);
        std::filesystem::remove_all(into);
        return s;
      },
      [&] {
        const std::string install = scratch / ("install" + std::to_string(round++));
        std::filesystem::create_directories(install);
        std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak to the current size
        const long beforeKb = StatusKb("VmRSS:");
        QuietView view;
        tidewell::TUpdateRun run(install, settings, {"Tidewell"}, view);
        const double s = zavbench::SecondsOf([&] {
          if (run.Prepare()) run.RunUpdates();
        });
        const long peakKb = StatusKb("VmHWM:");
        Check(view.errors == 0 && run.DownloadList().size() == kFiles && FilesIn(install) == kFiles,
              "the update failed");
        peakMb = std::max(peakMb, (peakKb - beforeKb) / 1024.0);
        std::filesystem::remove_all(install);
        return s;
      });
  zavbench::PrintFigure("tidewell_peak_rss_mb", peakMb, "MB");
}

}  // namespace

int main() { Update(); }
