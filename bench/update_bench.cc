// Updating 100 files of 1 MB from the file server stand-in (zipped copies,
// signed list, SHA-256 checks, staged apply), against the curl program
// fetching the same 100 zips from the same stand-in in the same run. Counters:
// "ratio_to_curl" (our wall time over curl's) and "peak_rss_growth_mb" (how
// far the process's peak resident memory rose above its size before the
// update: downloads stream to files, so it stays far below the 100 MB moved).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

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

// Runs the curl program once with every address; false when it failed.
bool CurlAll(const std::vector<std::string>& urls, const std::string& dir) {
  std::vector<std::string> args = {"curl", "-s", "-f"};
  for (size_t i = 0; i < urls.size(); ++i) {
    args.push_back("-o");
    args.push_back(dir + "/" + std::to_string(i) + ".zip");
    args.push_back(urls[i]);
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    execvp("curl", argv.data());
    _exit(127);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

void BM_Update100FilesAgainstCurl(benchmark::State& state) {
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
  if (!keys || !tidewell::WriteSignedRelease(release, keys->private_pem, error)) {
    state.SkipWithError(("release: " + error).c_str());
    return;
  }
  sim::FilePeer peer(release, sim::PerProcessLoopback(5));
  if (!peer.Start() || !peer.PrepareZips()) {
    state.SkipWithError("file server stand-in failed");
    return;
  }
  for (int i = 0; i < kFiles; ++i) {
    urls.push_back(peer.BaseUrl() + "/NewDown/Ziped/part" + std::to_string(i) + ".bin.zip");
  }
  tidewell::UpdateSettings settings;
  settings.server = peer.BaseUrl();
  settings.public_key = keys->public_b64;
  settings.host_program = "no-host-in-the-benchmark";

  double ours_s = 0, curl_s = 0, peak_mb = 0;
  int round = 0;
  for (auto _ : state) {
    const std::string curl_dir = scratch / ("curl" + std::to_string(round));
    const std::string install = scratch / ("install" + std::to_string(round));
    ++round;
    std::filesystem::create_directories(curl_dir);
    std::filesystem::create_directories(install);

    auto t0 = std::chrono::steady_clock::now();
    if (!CurlAll(urls, curl_dir)) {
      state.SkipWithError("curl failed");
      return;
    }
    auto t1 = std::chrono::steady_clock::now();

    std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak to the current size
    const long before_kb = StatusKb("VmRSS:");
    QuietView view;
    tidewell::TUpdateRun run(install, settings, {"Tidewell"}, view);
    if (run.Prepare()) run.RunUpdates();
    auto t2 = std::chrono::steady_clock::now();
    const long peak_kb = StatusKb("VmHWM:");
    if (view.errors != 0 || run.DownloadList().size() != kFiles) {
      state.SkipWithError("the update failed");
      return;
    }
    curl_s += std::chrono::duration<double>(t1 - t0).count();
    ours_s += std::chrono::duration<double>(t2 - t1).count();
    peak_mb = std::max(peak_mb, (peak_kb - before_kb) / 1024.0);
    std::filesystem::remove_all(curl_dir);
    std::filesystem::remove_all(install);
  }
  state.counters["ratio_to_curl"] = ours_s / curl_s;
  state.counters["curl_s"] = curl_s / round;
  state.counters["update_s"] = ours_s / round;
  state.counters["peak_rss_growth_mb"] = peak_mb;
}
BENCHMARK(BM_Update100FilesAgainstCurl)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
