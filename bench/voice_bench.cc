// WAV conversion throughput: a 10 MB mu-law file and a 10 MB Dialogic ADPCM
// file converted to 16-bit WAV files by ConvertToWav, against sox converting
// the same files in the same run, and against memcpy of the same source bytes.
//   MB_per_s         source megabytes converted per second
//   speed_vs_sox     sox's time / ours (above 1: faster than sox)
//   ratio_to_memcpy  our time / memcpy's time for the source bytes
// Both converters read and write the same scratch folder (under $TMPDIR or
// /tmp); sox runs as a child process, its start-up included.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "features/voice_file.h"
#include "features/wav.h"
#include "platform/base/folders.h"

extern char** environ;

namespace vonaril {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kSourceBytes = 10u << 20;

class Scratch {
 public:
  Scratch() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base == '/' ? base : "/tmp") + "/zav-bench-XXXXXX";
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

Scratch& Dir() {
  static Scratch dir;
  return dir;
}

// A source of speech-like bytes: random steps of a slow walk.
const std::string& Source(const char* name) {
  static std::string data = [] {
    std::string d(kSourceBytes, '\0');
    std::mt19937 gen(7);
    unsigned v = 128;
    for (char& c : d) {
      v = (v + gen() % 9 - 4) & 0xFF;
      c = static_cast<char>(v);
    }
    return d;
  }();
  const std::string path = Dir() / name;
  if (!std::filesystem::exists(path)) plat::WriteFileAtomic(path, data);
  return data;
}

bool RunSox(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // sox's warnings (it finds "state errors" in any ADPCM stream it did not
  // write itself) are not the benchmark's output.
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "sox", &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double MemcpySeconds(const std::string& src, benchmark::IterationCount iterations) {
  std::vector<char> dst(src.size());
  const auto start = Clock::now();
  for (benchmark::IterationCount i = 0; i < iterations; ++i) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void Convert(benchmark::State& state, int codec, const char* file, const char* soxType) {
  const std::string& data = Source(file);
  const std::string in = Dir() / file, out = Dir() / "ours.wav", theirs = Dir() / "sox.wav";
  const auto start = Clock::now();
  for (auto _ : state) {
    int detail = 0;
    if (ConvertToWav(codec, 8000, 2, in, out, detail) != 0) {
      state.SkipWithError("conversion failed");
      return;
    }
  }
  const double ours = std::chrono::duration<double>(Clock::now() - start).count();
  const auto soxStart = Clock::now();
  for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) {
    if (!RunSox({"sox", "-t", soxType, "-r", "8000", "-c", "1", in, "-b", "16", theirs})) {
      state.SkipWithError("sox is not installed (scripts/deps.sh)");
      return;
    }
  }
  const double sox = std::chrono::duration<double>(Clock::now() - soxStart).count();
  const double base = MemcpySeconds(data, state.iterations());
  const double n = static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(data.size()));
  state.counters["MB_per_s"] = ours > 0 ? n * static_cast<double>(data.size()) / 1e6 / ours : 0;
  state.counters["speed_vs_sox"] = ours > 0 ? sox / ours : 0;
  state.counters["ratio_to_memcpy"] = base > 0 ? ours / base : 0;
}

void BM_ConvertMulaw10MB(benchmark::State& state) { Convert(state, kMulaw, "in.ul", "ul"); }
void BM_ConvertAdpcm10MB(benchmark::State& state) { Convert(state, kAdpcm, "in.vox", "vox"); }
BENCHMARK(BM_ConvertMulaw10MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConvertAdpcm10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vonaril

BENCHMARK_MAIN();
