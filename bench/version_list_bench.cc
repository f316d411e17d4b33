// Comparing a 20,000-entry server list with the local list (every entry read,
// every installed file looked up), against the floor of the same work: one
// pass that splits both lists' texts into lines. The lists differ in every
// tenth entry, so each pass must report 2,000 downloads; the run fails
// otherwise. Counter "ratio_to_split": our time over the split pass's, from
// rounds that run both, interleaved.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "platform/base/folders.h"
#include "platform/base/ini_text.h"
#include "platform/base/scratch_dir.h"
#include "updater/version_list.h"

namespace {

constexpr int kEntries = 20000;
constexpr size_t kChanged = kEntries / 10;

std::string Entry(int i, int size) {
  const std::string name = "file" + std::to_string(i) + ".dll";
  return "[" + name + "]\r\nFileName=" + name +
         "\r\nDirectory=Excute\r\nModDateTime=2024-01-02 03:04:05\r\nFileSize=" +
         std::to_string(size) +
         "\r\nSHA256=0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\r\n\r\n";
}

void BM_CompareVersions20000(benchmark::State& state) {
  plat::ScratchDir scratch;
  const std::string server = scratch / "ServerVersionInfo.ini";
  const std::string local = scratch / "Version.ini";
  std::string server_text = "[Release]\r\nSerial=2\r\nExpires=2030-01-01 00:00:00\r\n\r\n";
  std::string local_text;
  for (int i = 0; i < kEntries; ++i) {
    server_text += Entry(i, 1000);
    local_text += Entry(i, i % 10 == 0 ? 999 : 1000);
  }
  if (!plat::WriteFileAtomic(server, server_text, 0644) ||
      !plat::WriteFileAtomic(local, local_text, 0644)) {
    state.SkipWithError("cannot write the lists");
    return;
  }
  // The installed files: present for every entry, as in a real installation.
  for (int i = 0; i < kEntries; ++i) {
    if (!plat::WriteFileAtomic(scratch / ("file" + std::to_string(i) + ".dll"), "", 0644)) {
      state.SkipWithError("cannot write the installed files");
      return;
    }
  }

  using Clock = std::chrono::steady_clock;
  std::vector<double> ratios;
  for (auto _ : state) {
    // Baseline: read both lists and split them into lines once.
    const auto b0 = Clock::now();
    std::string s, l;
    plat::ReadFile(server, s);
    plat::ReadFile(local, l);
    const size_t lines = plat::ini::Split(s).size() + plat::ini::Split(l).size();
    const auto b1 = Clock::now();
    benchmark::DoNotOptimize(lines);

    const tidewell::Comparison c =
        tidewell::CompareVersions(server, local, scratch.path(), {}, true);
    const auto w1 = Clock::now();
    if (c.downloads.size() != kChanged || !c.refused.empty() || lines < kEntries * 14u) {
      state.SkipWithError("the comparison did not find the changed entries");
      return;
    }
    ratios.push_back(std::chrono::duration<double>(w1 - b1).count() /
                     std::chrono::duration<double>(b1 - b0).count());
    state.SetIterationTime(std::chrono::duration<double>(w1 - b1).count());
  }
  std::sort(ratios.begin(), ratios.end());
  state.counters["ratio_to_split"] = ratios[ratios.size() / 2];
  state.counters["ratio_min"] = ratios.front();
  state.counters["ratio_max"] = ratios.back();
}
BENCHMARK(BM_CompareVersions20000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
