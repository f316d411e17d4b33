// The address client.
//   adrona_reply_<piece>  reading a full ten-record reply in pieces of 1460 or
//                         64 bytes (or as large as the reader asks: "whole")
//                         against memcpy of the same bytes in the same pieces
//   adrona_query          a whole query (connect, request, reply, close, log
//                         lines) against the engine stand-in, against a bare
//                         loopback exchange of the same bytes with a fresh
//                         connection each time (a server thread of its own)
// The library's 100 ms pause before header reads is set to 0 here: it would
// measure the pause.
#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "addressclient/address_client.h"
#include "addressclient/reply_reader.h"
#include "bench/harness.h"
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

using zavbench::Check;

void ReplyRead(const char* name, std::size_t piece) {
  constexpr int kReps = 2000;
  const std::string reply = sim::ReplyBytes(TenRecords(), 0);
  std::vector<char> area(adrona::kResultAreaSize);
  std::vector<char> copy(reply.size());
  zavbench::Compare(
      name, "-",
      [&] {
        for (int i = 0; i < kReps; ++i) {
          for (std::size_t at = 0; at < reply.size(); at += piece == 0 ? reply.size() : piece) {
            const std::size_t n = std::min(piece == 0 ? reply.size() : piece, reply.size() - at);
            std::memcpy(copy.data() + at, reply.data() + at, n);
            zavbench::KeepMemory();
          }
        }
      },
      [&] {
        for (int i = 0; i < kReps; ++i) {
          adrona::ReplyReader r(area.data(), [](std::string_view line) { zavbench::Keep(line); });
          std::size_t at = 0;
          while (r.state() == adrona::ReplyReader::State::kReading) {
            const std::size_t n = std::min(piece == 0 ? r.SpaceSize() : piece, r.SpaceSize());
            std::memcpy(r.Space(), reply.data() + at, n);
            at += n;
            r.Received(n);
          }
          Check(at == reply.size() && r.state() != adrona::ReplyReader::State::kReading,
                "reply not read whole");
        }
      });
}

// The bare exchange: connect, send the request, read the reply, close; the
// server answers every connection until it is told to stop.
class BareExchange {
 public:
  explicit BareExchange(std::string reply) : reply_(std::move(reply)) {
    Check(listener_.Listen(sim::PerProcessLoopback(2), 0) == 0, "cannot listen");
    server_ = std::thread([this] {
      for (;;) {
        plat::net::TcpSocket conn;
        if (listener_.Accept(conn, 5s) != 0) return;
        std::string request(sim::kAddressRequestSize, '\0');
        bool closed = false;
        if (conn.RecvExact(request.data(), static_cast<int>(request.size()), &closed) != 0 ||
            closed)
          return;  // the stop connection
        conn.SendAll(reply_.data(), static_cast<int>(reply_.size()));
      }
    });
  }
  ~BareExchange() {
    plat::net::TcpSocket s;
    if (s.Connect(sim::PerProcessLoopback(2), listener_.port(), 5s) == 0) s.Shutdown();
    server_.join();
  }
  void Round(int n) {
    const std::string request(sim::kAddressRequestSize, ' ');
    std::string got(reply_.size(), '\0');
    for (int i = 0; i < n; ++i) {
      plat::net::TcpSocket s;
      bool closed = false;
      Check(s.Connect(sim::PerProcessLoopback(2), listener_.port(), 5s) == 0 &&
                s.SendAll(request.data(), static_cast<int>(request.size())) == 0 &&
                s.RecvExact(got.data(), static_cast<int>(got.size()), &closed) == 0 && !closed &&
                got == reply_,
            "bare exchange failed");
    }
  }

 private:
  std::string reply_;
  plat::net::TcpListener listener_;
  std::thread server_;
};

void Query() {
  constexpr int kQueries = 200;
  plat::ScratchDir scratch;  // before any thread: it sets the environment
  sim::AddressEngine engine(sim::PerProcessLoopback(1));
  engine.SetReply(TenRecords());
  Check(engine.Start(), "cannot listen on loopback");
  adrona::ClientOptions options;
  options.log_folder = scratch.path();
  options.timing.read_pause = 0ms;
  adrona::AddressClient client([&] { return options; });
  client.SetEngineProp(engine.address().c_str(), static_cast<unsigned>(engine.port()));
  BareExchange bare(sim::ReplyBytes(TenRecords(), 0));
  zavbench::Compare(
      "adrona_query", "2", [&] { bare.Round(kQueries); },
      [&] {
        for (int i = 0; i < kQueries; ++i)
          Check(client.CleanAddr("", "seoul", "", "Y", 0) == 10, "query failed");
      });
  engine.Stop();
}

}  // namespace

int main() {
  ReplyRead("adrona_reply_whole", 0);
  ReplyRead("adrona_reply_1460", 1460);
  ReplyRead("adrona_reply_64", 64);
  Query();
}
