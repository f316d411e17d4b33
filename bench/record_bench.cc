// Response-record parsing throughput: an SMS sent-box page of 100 rows (about
// 9000 body bytes) parsed into its record, against memcpy of the same body
// measured in the same run ("ratio_to_memcpy": parse time / memcpy time).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "protocol/codes.h"
#include "protocol/record.h"

namespace vonaril {
namespace {

using Clock = std::chrono::steady_clock;

void AddTag(std::string& body, int code, const std::string& value) {
  char head[8];
  std::snprintf(head, sizeof head, "%03d%03zu", code, value.size());
  body += head;
  body += value;
}

std::string SentBoxPage(int rows) {
  std::string body;
  AddTag(body, TAG_RESULT, "1");
  AddTag(body, TAG_POSITION_CODE, "2");
  AddTag(body, TAG_START_INDEX, "1");
  AddTag(body, TAG_ITEM_COUNT, std::to_string(rows));
  AddTag(body, TAG_ITEM_TOTAL_COUNT, "1234");
  AddTag(body, TAG_DATA_NUM, std::to_string(rows));
  for (int i = 0; i < rows; ++i) {
    AddTag(body, TAG_SEND_SMS_ID, std::to_string(100000 + i));
    AddTag(body, TAG_SEND_TIME, "20140428021325");
    AddTag(body, TAG_RECV_PHONE, "01098765432");
    AddTag(body, TAG_MESSAGE, "Meeting moved to 3pm, room 2");
    AddTag(body, TAG_SMS_SEND_RESULT, std::to_string(i % 3));
  }
  return body;
}

double MemcpySeconds(const std::string& body, benchmark::IterationCount iterations) {
  std::vector<char> dst(body.size());
  const auto start = Clock::now();
  for (benchmark::IterationCount i = 0; i < iterations; ++i) {
    std::memcpy(dst.data(), body.data(), body.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_ParseSentBoxPage(benchmark::State& state) {
  const std::string body = SentBoxPage(100);
  const auto start = Clock::now();
  for (auto _ : state) {
    RecordPtr record = ParseResponse(OP_CLICKTOSMS_SENDSMS_PAGE_LIST, body);
    benchmark::DoNotOptimize(record.get());
  }
  const double ours = std::chrono::duration<double>(Clock::now() - start).count();
  const double base = MemcpySeconds(body, state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(body.size()));
  state.counters["body_bytes"] = static_cast<double>(body.size());
  state.counters["ratio_to_memcpy"] = base > 0 ? ours / base : 0;
}
BENCHMARK(BM_ParseSentBoxPage);

}  // namespace
}  // namespace vonaril

BENCHMARK_MAIN();
