// A broadcast SMS to 100000 staged recipients with a 100-byte text (two
// segments, 4000 delivery packets): the time to stage the recipients
// ("stage_ratio") and to make the batch and build, register and hand over
// every delivery packet ("build_ratio"), both against memcpy of the raw
// recipient bytes measured in the same run ("ratio_to_memcpy" is their sum),
// and the batch's memory against those raw bytes ("memory_ratio").
// "memcpy_us", "stage_us" and "build_us" are the times per run behind the
// ratios; "wire_bytes_per_run" the packet bytes handed over per run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "features/sms_batch.h"
#include "features/sms_text.h"

namespace vonaril {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRecipients = 100000;

std::vector<std::string> Numbers() {
  std::vector<std::string> out;
  out.reserve(kRecipients);
  char s[16];
  for (int i = 0; i < kRecipients; ++i) {
    std::snprintf(s, sizeof s, "010%08d", i);
    out.emplace_back(s);
  }
  return out;
}

void BM_BroadcastToHundredThousand(benchmark::State& state) {
  const std::vector<std::string> numbers = Numbers();
  std::string raw;
  for (const std::string& n : numbers) raw += n;
  const std::string text(100, 'x');
  SmsHeader header;
  header.position = 11;
  header.sendPhone = header.replyPhone = "07011110001";
  header.publicIp = "203.0.113.7";
  header.localIp = "10.0.0.5";
  header.identities = "02-00-00-00-00-01;HDS_    1234;";
  header.smsType = "GNR";

  CRequestTable table;
  std::size_t wireBytes = 0;
  CRequestSender sender(table, [&](const char*, int len) {
    wireBytes += static_cast<std::size_t>(len);
    return 0;
  });
  const RequestContext ctx{"GW000001ABCDEF0123456789ABCDEF01", 11};

  double stage = 0, build = 0;
  std::size_t batchBytes = 0, packets = 0;
  for (auto _ : state) {
    // Staging: each number checked as SMS_Send_CalleePhone_Add checks it.
    const auto start = Clock::now();
    RecipientList staged;
    RecipientDigits digits;
    for (const std::string& n : numbers) {
      if (!digits.Parse(n) || digits.Digits().substr(0, 2) == "00") continue;
      staged.Add(digits.Digits());
    }
    const auto staged_at = Clock::now();
    // The batch as SMS_Send makes it, and every delivery packet as the chain
    // builds, registers and hands it over.
    std::unique_ptr<SmsBatch> batch = MakeBroadcastBatch(header, SplitShortMessages(text), staged);
    for (const SmsItem& item : batch->items) {
      const RequestResult r = SendSmsItem(sender, ctx, 103000103, *batch, item, false);
      benchmark::DoNotOptimize(r.nSeqNo);
    }
    const auto built_at = Clock::now();
    stage += std::chrono::duration<double>(staged_at - start).count();
    build += std::chrono::duration<double>(built_at - staged_at).count();
    batchBytes = batch->MemoryBytes();
    packets = batch->items.size();
    state.PauseTiming();
    table.Clear();
    state.ResumeTiming();
  }

  std::vector<char> dst(raw.size());
  const auto start = Clock::now();
  for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) {
    std::memcpy(dst.data(), raw.data(), raw.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  const double base = std::chrono::duration<double>(Clock::now() - start).count();
  state.counters["raw_bytes"] = static_cast<double>(raw.size());
  state.counters["packets"] = static_cast<double>(packets);
  state.counters["wire_bytes_per_run"] =
      static_cast<double>(wireBytes) / static_cast<double>(state.iterations());
  const double runs = static_cast<double>(state.iterations());
  state.counters["memcpy_us"] = base / runs * 1e6;
  state.counters["stage_us"] = stage / runs * 1e6;
  state.counters["build_us"] = build / runs * 1e6;
  state.counters["ratio_to_memcpy"] = base > 0 ? (stage + build) / base : 0;
  state.counters["stage_ratio"] = base > 0 ? stage / base : 0;
  state.counters["build_ratio"] = base > 0 ? build / base : 0;
  state.counters["memory_ratio"] =
      static_cast<double>(batchBytes) / static_cast<double>(raw.size());
}
BENCHMARK(BM_BroadcastToHundredThousand)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vonaril

BENCHMARK_MAIN();
