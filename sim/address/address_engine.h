// sim::AddressEngine: the address-refinement engine, for tests (started
// in-process) and for the zav-addrpeer program.
//
// Each connection is one query: the engine reads exactly one 395-byte request
// (waiting at most 10 seconds for it), records it, answers with the scripted
// reply (see engine_reply.h: any candidates and header fields, pieces with
// delays, a close in the header or the data, silence) and closes. A request
// that does not come whole is recorded and not answered. Connections are
// served one after the other.
//
// Listening late: Start(listen_after) takes its port at once but listens only
// after the delay (or when ListenNow is called); connects before then are
// refused.
//
// Ownership and threads: the engine owns its listening socket and one server
// thread, which also owns each accepted connection. Stop() (also run by the
// destructor) ends every wait at once, closes the sockets and joins the
// thread; a stopped engine may not be started again. Scripting and inspection
// may be called from any thread at any time; SetObserver only before Start.
// The observer runs on the server thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/readiness.h"
#include "platform/net/socket.h"
#include "sim/address/engine_reply.h"

namespace sim {

class AddressEngine {
 public:
  // port 0: any free port (see port() after Start).
  explicit AddressEngine(std::string address, int port = 0);
  ~AddressEngine();
  AddressEngine(const AddressEngine&) = delete;
  AddressEngine& operator=(const AddressEngine&) = delete;

  // False (nothing running) when the address and port cannot be bound.
  bool Start(std::chrono::milliseconds listen_after = std::chrono::milliseconds(0));
  // Ends a listen_after delay now; returns once the engine listens (false
  // when it could not, or it is stopped).
  bool ListenNow();
  void Stop();

  const std::string& address() const { return address_; }
  int port() const { return port_; }

  // The reply to every following query; QueueReply's go first, one each.
  void SetReply(EngineReply reply);
  void QueueReply(EngineReply reply);

  std::vector<EngineRequest> Requests() const;
  // Waits until at least n requests were recorded.
  bool WaitForRequests(std::size_t n, std::chrono::milliseconds timeout) const;

  // Called for each request with the reply bytes it gets (empty: none).
  void SetObserver(std::function<void(const EngineRequest&, const std::string& reply)> observer);

 private:
  void Serve(std::chrono::milliseconds listen_after);
  void Answer(int fd);
  bool Pause(std::chrono::milliseconds d);  // false when stopping

  std::string address_;
  int port_;
  plat::net::ReadinessEvent stop_;
  plat::net::TcpListener listener_;  // used by the server thread once started
  std::thread thread_;
  std::function<void(const EngineRequest&, const std::string&)> observer_;

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool stopping_ = false;
  bool listen_now_ = false;
  int listening_ = 0;  // 0 not yet, 1 listening, -1 failed
  EngineReply reply_;
  std::deque<EngineReply> queued_;
  std::vector<EngineRequest> requests_;
};

}  // namespace sim
