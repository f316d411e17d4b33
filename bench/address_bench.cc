// The address client: reading a full ten-record reply in pieces against
// memcpy of the same bytes ("ratio_to_memcpy"), and a whole query (connect,
// request, reply, close, log lines) against the engine stand-in against a
// bare loopback exchange of the same bytes with a fresh connection each time
// ("ratio_to_bare"), both measured in the same run. The library's 100 ms
// pause before header reads is set to 0 here: it would measure the pause.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "addressclient/address_client.h"
#include "addressclient/reply_reader.h"
#include "platform/base/scratch_dir.h"
#include "platform/net/socket.h"
#include "sim/address/address_engine.h"
#include "sim/web/loopback.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

sim::EngineReply TenRecords() {
  sim::EngineReply r;
  for (int i = 0; i < 10; ++i) r.candidates.push_back("candidate " + std::to_string(i));
  return r;
}

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// range(0): piece size (0: each read as large as the reader asks).
void BM_ReplyRead(benchmark::State& state) {
  const std::string reply = sim::ReplyBytes(TenRecords(), 0);
  const std::size_t piece = static_cast<std::size_t>(state.range(0));
  std::vector<char> area(adrona::kResultAreaSize);
  const auto start = Clock::now();
  for (auto _ : state) {
    adrona::ReplyReader r(area.data(),
                          [](std::string_view line) { benchmark::DoNotOptimize(line); });
    for (std::size_t at = 0; r.state() == adrona::ReplyReader::State::kReading;) {
      const std::size_t n = std::min(piece == 0 ? r.SpaceSize() : piece, r.SpaceSize());
      std::memcpy(r.Space(), reply.data() + at, n);
      at += n;
      r.Received(n);
    }
    benchmark::DoNotOptimize(area.data());
  }
  const double ours = Seconds(start);
  std::vector<char> copy(reply.size());
  const auto base_start = Clock::now();
  for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) {
    for (std::size_t at = 0; at < reply.size(); at += piece == 0 ? reply.size() : piece) {
      const std::size_t n = std::min(piece == 0 ? reply.size() : piece, reply.size() - at);
      std::memcpy(copy.data() + at, reply.data() + at, n);
    }
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  const double base = Seconds(base_start);
  state.counters["ratio_to_memcpy"] = base > 0 ? ours / base : 0;
  state.SetBytesProcessed(state.iterations() * static_cast<long long>(reply.size()));
}
BENCHMARK(BM_ReplyRead)->Arg(0)->Arg(1460)->Arg(64);

// The bare exchange: connect, send the request, read the reply, close.
double BareExchangeSeconds(benchmark::IterationCount iterations, const std::string& reply) {
  plat::net::TcpListener listener;
  if (listener.Listen(sim::PerProcessLoopback(2), 0) != 0) return 0;
  std::thread server([&] {
    for (benchmark::IterationCount i = 0; i < iterations; ++i) {
      plat::net::TcpSocket conn;
      if (listener.Accept(conn, 5s) != 0) return;
      std::string request(sim::kAddressRequestSize, '\0');
      bool closed = false;
      if (conn.RecvExact(request.data(), static_cast<int>(request.size()), &closed) != 0) return;
      conn.SendAll(reply.data(), static_cast<int>(reply.size()));
    }
  });
  const std::string request(sim::kAddressRequestSize, ' ');
  std::string got(reply.size(), '\0');
  const auto start = Clock::now();
  for (benchmark::IterationCount i = 0; i < iterations; ++i) {
    plat::net::TcpSocket s;
    if (s.Connect(sim::PerProcessLoopback(2), listener.port(), 5s) != 0) break;
    s.SendAll(request.data(), static_cast<int>(request.size()));
    bool closed = false;
    s.RecvExact(got.data(), static_cast<int>(got.size()), &closed);
  }
  const double seconds = Seconds(start);
  server.join();
  return seconds;
}

void BM_Query(benchmark::State& state) {
  plat::ScratchDir scratch;  // before any thread: it sets the environment
  sim::AddressEngine engine(sim::PerProcessLoopback(1));
  engine.SetReply(TenRecords());
  if (!engine.Start()) {
    state.SkipWithError("cannot listen on loopback");
    return;
  }
  adrona::ClientOptions options;
  options.log_folder = scratch.path();
  options.timing.read_pause = 0ms;
  adrona::AddressClient client([&] { return options; });
  client.SetEngineProp(engine.address().c_str(), static_cast<unsigned>(engine.port()));
  const auto start = Clock::now();
  for (auto _ : state) {
    if (client.CleanAddr("", "seoul", "", "Y", 0) != 10) {
      state.SkipWithError("query failed");
      return;
    }
  }
  const double ours = Seconds(start);
  engine.Stop();
  const double base = BareExchangeSeconds(state.iterations(), sim::ReplyBytes(TenRecords(), 0));
  state.counters["ratio_to_bare"] = base > 0 ? ours / base : 0;
}
BENCHMARK(BM_Query)->UseRealTime()->Iterations(300);

}  // namespace

BENCHMARK_MAIN();
