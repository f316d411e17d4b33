// Packet writer and parser throughput, each against memcpy of the same bytes
// measured in the same run ("ratio_to_memcpy": our time / memcpy time).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "protocol/codes.h"
#include "protocol/packet_parser.h"
#include "protocol/packet_writer.h"

namespace vonaril {
namespace {

using Clock = std::chrono::steady_clock;

// Seconds that `iterations` copies of `bytes` bytes take.
double MemcpySeconds(std::size_t bytes, benchmark::IterationCount iterations) {
  std::vector<char> src(bytes, 'x'), dst(bytes);
  const auto start = Clock::now();
  for (benchmark::IterationCount i = 0; i < iterations; ++i) {
    std::memcpy(dst.data(), src.data(), bytes);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void ReportRatio(benchmark::State& state, double ourSeconds, std::size_t bytesPerIteration) {
  const double base = MemcpySeconds(bytesPerIteration, state.iterations());
  state.counters["ratio_to_memcpy"] = base > 0 ? ourSeconds / base : 0;
}

// One call-log row of short tags: a realistic list body.
int AddRow(CPacketWriter& w, int i) {
  w.AddTag(TAG_CALL_TIME, "20140428021325");
  w.AddTag(TAG_SEND_PHONE, "07012345678");
  w.AddTag(TAG_RECV_PHONE, "01098765432");
  w.AddTagInt(TAG_CALL_DIRECTION, i & 1);
  return w.AddTagInt(TAG_CALL_RESULT, 0);
}

// Fills a writer with rows until the next one no longer fits, then pads the
// body to exactly kMaxSendBody bytes with one text tag.
void BuildFullPacket(CPacketWriter& w, int seq) {
  w.Reset();
  w.AddTagInt(TAG_RESULT, 0);
  for (int i = 0; w.BodyLen() + 68 <= kMaxSendBody - kTagHeadLen; ++i) AddRow(w, i);
  const int rest = kMaxSendBody - w.BodyLen() - kTagHeadLen;
  static const std::string pad(kMaxValueLen, 'p');
  w.AddTag(TAG_MEMO, pad.data(), rest);
  w.SetHeader(OP_CALLLOG_LIST, seq, w.BodyLen());
}

void BM_BuildFullPacket(benchmark::State& state) {
  CPacketWriter w;
  int seq = 1;
  const auto start = Clock::now();
  for (auto _ : state) {
    BuildFullPacket(w, seq);
    int len = 0;
    benchmark::DoNotOptimize(w.GetPacket(len));
    seq = seq % 999 + 1;
  }
  const double ours = std::chrono::duration<double>(Clock::now() - start).count();
  int len = 0;
  w.GetPacket(len);
  if (len != kMaxSendBody + kHeaderLen) state.SkipWithError("packet not full");
  state.SetBytesProcessed(state.iterations() * len);
  state.counters["packets_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  ReportRatio(state, ours, static_cast<std::size_t>(len));
}
BENCHMARK(BM_BuildFullPacket);

// A stream of 32 full call-log packets, fed in pieces of range(0) bytes
// (0 = the whole stream in one call).
void BM_ParseStream(benchmark::State& state) {
  std::string stream;
  CPacketWriter w;
  for (int i = 0; i < 32; ++i) {
    BuildFullPacket(w, i + 1);
    int len = 0;
    const char* p = w.GetPacket(len);
    stream.append(p, static_cast<std::size_t>(len));
  }
  const std::size_t piece =
      state.range(0) > 0 ? static_cast<std::size_t>(state.range(0)) : stream.size();

  CPacketParser parser;
  int messages = 0;
  const auto start = Clock::now();
  for (auto _ : state) {
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      const char* data = stream.data() + at;
      int left = static_cast<int>(std::min(piece, stream.size() - at));
      while (left > 0) {
        int used = 0;
        const int r = parser.Feed(data, left, used);
        data += used;
        left -= used;
        if (r == kFeedMessage) {
          benchmark::DoNotOptimize(parser.Result());
          ++messages;
          parser.Reset(parser.Header().nOpCode);
        } else if (r == kFeedBroken) {
          state.SkipWithError("stream reported broken");
          return;
        }
      }
    }
  }
  const double ours = std::chrono::duration<double>(Clock::now() - start).count();
  if (messages != 32 * static_cast<int>(state.iterations())) state.SkipWithError("lost messages");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.size()));
  ReportRatio(state, ours, stream.size());
}
BENCHMARK(BM_ParseStream)->Arg(0)->Arg(1)->Arg(1460);

}  // namespace
}  // namespace vonaril

BENCHMARK_MAIN();
