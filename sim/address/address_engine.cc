/*
 * Serves address lookups from one thread: each connection brings one fixed-size request, which is
 * recorded and then answered in full, in pieces, cut short or not at all. Start binds the port and
 * launches Serve, which hands connections to Answer one after another. mu_ guards the replies, the
 * recorded requests and the listening and stopping flags, and cv_ announces their changes. Socket
 * waits cannot see cv_, so Stop raises the stop_ event as well.
 */
#include "sim/address/address_engine.h"

#include <algorithm>

#include "platform/net/socket.h"
#include "platform/net/socket_error.h"

namespace sim {

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr milliseconds kRequestWait{10000};
constexpr milliseconds kForever{-1};

}  // namespace

AddressEngine::AddressEngine(std::string address, int port)
    : address_(std::move(address)), port_(port) {}

AddressEngine::~AddressEngine() { Stop(); }

bool AddressEngine::Start(milliseconds listen_after) {
  if (thread_.joinable() || !stop_.ok()) return false;
  if (listener_.Listen(address_, port_) != 0) return false;
  // Keeps the port really bound, so a delayed listen later opens the same number that clients were
  // given.
  port_ = listener_.port();
  if (listen_after.count() > 0) {
    listener_.Close();  // the port stays this engine's: the address is the test's own
  } else {
    listening_ = 1;
  }
  thread_ = std::thread(&AddressEngine::Serve, this, listen_after);
  return true;
}

// Cuts a delayed start short and returns once the outcome is known: listening_ is 0 while
// undecided, 1 when open and -1 when it failed or was stopped. It needs a started engine, since
// only Serve settles a delayed start.
bool AddressEngine::ListenNow() {
  std::unique_lock<std::mutex> lock(mu_);
  listen_now_ = true;
  cv_.notify_all();
  cv_.wait(lock, [&] { return listening_ != 0 || stopping_; });
  return listening_ == 1;
}

void AddressEngine::Stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Set under mu_ so that a waiter cannot miss it between testing its condition and falling
    // asleep.
    stopping_ = true;
  }
  cv_.notify_all();
  stop_.Signal();
  if (thread_.joinable()) thread_.join();
  listener_.Close();
}

void AddressEngine::SetReply(EngineReply reply) {
  std::lock_guard<std::mutex> lock(mu_);
  reply_ = std::move(reply);
}

void AddressEngine::QueueReply(EngineReply reply) {
  std::lock_guard<std::mutex> lock(mu_);
  queued_.push_back(std::move(reply));
}

std::vector<EngineRequest> AddressEngine::Requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

// Counts since construction, incomplete requests included, because the record is never cleared.
bool AddressEngine::WaitForRequests(std::size_t n, milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

void AddressEngine::SetObserver(
    std::function<void(const EngineRequest&, const std::string&)> observer) {
  // To be set before Start, as the serving thread reads it without a lock.
  observer_ = std::move(observer);
}

// Returns true when the full time has passed and false as soon as the engine is stopping.
bool AddressEngine::Pause(milliseconds d) {
  std::unique_lock<std::mutex> lock(mu_);
  return !cv_.wait_for(lock, d, [&] { return stopping_; });
}

void AddressEngine::Serve(milliseconds listen_after) {
  if (listen_after.count() > 0) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait_for(lock, listen_after, [&] { return stopping_ || listen_now_; });
    if (stopping_) {
      listening_ = -1;
      cv_.notify_all();
      return;
    }
    listening_ = listener_.Listen(address_, port_) == 0 ? 1 : -1;
    cv_.notify_all();
    if (listening_ != 1) return;
  }
  for (;;) {
    plat::net::TcpSocket conn;
    const int rc = listener_.Accept(conn, kForever, &stop_);
    // Checked before rc, because a stop also ends the wait in Accept and must not be treated as a
    // failed accept.
    if (stop_.IsSignalled()) return;
    if (rc != 0) {
      if (!Pause(milliseconds(10))) return;  // descriptors short: try again shortly
      continue;
    }
    Answer(conn.fd());
  }
}

void AddressEngine::Answer(int fd) {
  plat::net::TcpSocket conn(fd);  // this frame closes it
  std::string raw;
  // One deadline for the whole request, so a client sending byte by byte does not extend it.
  const steady_clock::time_point deadline = steady_clock::now() + kRequestWait;
  char buf[kAddressRequestSize];
  while (raw.size() < kAddressRequestSize) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now());
    if (left.count() <= 0 ||
        plat::net::WaitReadable(fd, left, &stop_) != plat::net::WaitResult::kReady)
      break;
    int err = 0;
    const int n = conn.Recv(buf, static_cast<int>(kAddressRequestSize - raw.size()), &err);
    if (n <= 0) break;
    raw.append(buf, static_cast<std::size_t>(n));
  }
  EngineRequest request = ParseRequest(std::move(raw));
  EngineReply reply;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Queued replies serve one connection each, in order; after them the standing reply applies
    // again.
    if (!queued_.empty()) {
      reply = std::move(queued_.front());
      queued_.pop_front();
    } else {
      reply = reply_;
    }
  }
  const bool answering = request.complete && reply.answer;
  const std::string bytes = answering ? ReplyBytes(reply, request.block_no) : std::string();
  // Called without the lock and before the request is recorded, so whoever waits for the request
  // finds the observer already done.
  if (observer_) observer_(request, bytes);
  {
    std::lock_guard<std::mutex> lock(mu_);
    requests_.push_back(request);
  }
  cv_.notify_all();
  if (!request.complete) return;
  if (!reply.answer) {
    // Silent: hold the connection until the client leaves (or Stop).
    while (plat::net::WaitReadable(fd, kForever, &stop_) == plat::net::WaitResult::kReady) {
      int err = 0;
      if (conn.Recv(buf, sizeof buf, &err) <= 0) break;
    }
    return;
  }
  const std::size_t limit = std::min(bytes.size(), reply.close_after.value_or(bytes.size()));
  std::size_t at = 0;
  for (std::size_t i = 0; at < limit; ++i) {
    std::size_t piece = i < reply.pieces.size() ? reply.pieces[i] : limit - at;
    // At least one byte per piece keeps the loop moving. With a limit of 12 and pieces 5, 0 and
    // 100, it sends 5, 1 and 6 bytes; once the list runs out, the rest goes in one piece.
    piece = std::clamp<std::size_t>(piece, 1, limit - at);
    if (i > 0 && reply.piece_delay.count() > 0 && !Pause(reply.piece_delay)) return;
    if (conn.SendAll(bytes.data() + at, static_cast<int>(piece)) != 0) return;
    at += piece;
  }
}

}  // namespace sim
