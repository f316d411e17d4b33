// CGatewayConnection: one TCP connection to the gateway and its three workers.
//
// The connection owns its socket, its send queue and dispatch queue, its
// packet parser (new, therefore empty, with every connection) and its sender,
// receiver and dispatcher threads. Its owner (the session engine) creates it
// per connect and destroys it; the destructor stops the connection and waits
// for all three threads, so it must not run on one of them.
//
// Sender: pops the send queue and writes each packet whole. Receiver: reads
// what the socket holds (up to kReceiveBuffer bytes ahead), cuts it into
// packets by the 10-byte header and the body its length field declares
// (ReadBodyLength, the parser's framing rule), and for each packet answers
// the heartbeat header "0030000007" at once with "0030000000", tells the
// owner, and pushes the packet onto the dispatch queue. The answer goes
// straight to the socket when nothing waits to be sent and the sender is not
// writing (the socket takes it at once or not at all); otherwise it is queued
// behind what waits, so packets never overtake one another. Dispatcher: pops
// the dispatch queue and hands each packet to the owner while the connection
// runs.
//
// Bounds (QueueLimits): the dispatch queue holds at most dispatchBytes; while
// it is full the receiver stops reading (beyond what it has read ahead
// already), so TCP holds the gateway back. The send queue holds at most
// sendBytes: a Send that finds it full fails at once, the receiver's heartbeat
// answer waits for room; once the queue has stayed full for sendStuck, the
// connection counts as broken (the receiver tells the owner OnReadFailed with
// kSendQueueStuckDetail; a failing Send reports SendStuck). A header whose
// length field is not four digits or declares a body over kMaxRecvBody ends
// the connection as soon as it is read (OnReadFailed with
// kBrokenStreamDetail).
//
// A worker that fails ends, and the connection ends behind what it has
// already received: the first failure (of the sender or the receiver) puts an
// end mark into the dispatch queue behind the packets read so far, and the
// dispatcher hands every one of them to the owner before it tells the owner
// once (OnSendFailed, OnReadFailed) and ends. So notices that the gateway
// wrote right before it closed or reset the connection are all dispatched, in
// order, before the connection counts as lost. A later failure of the other
// worker ends it quietly, and so does a stopped connection (Stop() empties
// the queue: nothing more is dispatched, nothing is reported). Stop() may be
// called from any thread, also from a worker of this connection: it clears the
// running flag, shuts both queues and shuts the socket down, which wakes all
// three workers. Every callback names the connection, so the owner can ignore
// one that is no longer its current connection.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/net/socket.h"
#include "protocol/packet_limits.h"
#include "protocol/packet_parser.h"
#include "protocol/result_codes.h"
#include "session/packet_queue.h"

namespace vonaril {

class CGatewayConnection;

// What the workers report; called on the thread named.
class IConnectionOwner {
 public:
  virtual ~IConnectionOwner() = default;
  // Receiver, for every whole packet before it is queued for dispatch.
  virtual void OnPacketReceived(CGatewayConnection& c, std::string_view packet) = 0;
  // Dispatcher, for every packet while the connection runs.
  virtual void OnDispatch(CGatewayConnection& c, const std::string& packet) = 0;
  // Dispatcher, after the packets received before the failure.
  virtual void OnSendFailed(CGatewayConnection& c, int wsaError) = 0;
  virtual void OnReadFailed(CGatewayConnection& c, int wsaError) = 0;
  // Around the dispatcher's life, on its thread (an apartment of its own).
  virtual void OnDispatcherStart() {}
  virtual void OnDispatcherEnd() {}
  // Waits for one of the workers to end (never called on that worker). A
  // host thread must keep serving its queue meanwhile: the dispatcher may be
  // waiting for it to take an event.
  virtual void JoinWorker(std::thread& t) { t.join(); }
};

// The heartbeat the gateway sends and the answer it expects, exactly.
inline constexpr char kHeartbeatHeader[] = "0030000007";
inline constexpr char kHeartbeatAnswer[] = "0030000000";

// Detail of the login state (-5, detail) when the stream could not be framed:
// WSAECONNABORTED, the connection was ended on this side.
inline constexpr int kBrokenStreamDetail = 10053;
// Detail of (-5, detail) when the send queue stayed full: WSAENOBUFS.
inline constexpr int kSendQueueStuckDetail = 10055;

// The bounds of a connection's queues. The defaults are far above any real
// burst: 4 MiB hold about 50,000 heartbeats or 400 full packets.
struct QueueLimits {
  std::size_t dispatchBytes = std::size_t{4} << 20;
  std::size_t sendBytes = std::size_t{4} << 20;
  std::chrono::milliseconds sendStuck{10000};
  // SO_SNDBUF of the socket when above 0; the system's own otherwise. Tests
  // make it small, so that a gateway that stops reading shows soon.
  int socketSendBuffer = 0;
};

// The receiver's read-ahead: room for the longest packet and more.
inline constexpr std::size_t kReceiveBuffer = 16 * 1024;
static_assert(kReceiveBuffer >= kHeaderLen + kMaxRecvBody);

// Thread exit codes, for logs and tests.
inline constexpr int kExitSender = 1011;
inline constexpr int kExitReceiverStopped = 1021;
inline constexpr int kExitReceiverFailed = 1022;
inline constexpr int kExitDispatcher = 1031;

// Errors of Start (the engine returns them from connect): kErrConnectFailed
// and kErrSenderThread .. kErrDispatcherThread, protocol/result_codes.h.

class CGatewayConnection {
 public:
  CGatewayConnection(IConnectionOwner& owner, unsigned generation, QueueLimits limits = {});
  ~CGatewayConnection();
  CGatewayConnection(const CGatewayConnection&) = delete;
  CGatewayConnection& operator=(const CGatewayConnection&) = delete;

  // Connects (0 or kErrConnectFailed with the Winsock number in *detail).
  int Connect(const std::string& address, int port, std::chrono::milliseconds timeout, int* detail);
  // Sets the running flag and starts the three workers: 0 or
  // kErrSenderThread / kErrReceiverThread / kErrDispatcherThread with the
  // system error in *detail (the connection is then stopped).
  int Run(int* detail);

  // Queues a packet for the sender; false when the connection has stopped or
  // the send queue is full.
  bool Send(std::string_view packet);
  // After a failed Send: the send queue has been full for sendStuck or more.
  bool SendStuck() const;

  // Waits up to `limit` until the sender has written everything queued so
  // far; true then, false when the limit passed or the connection stopped.
  // Any thread but the sender's.
  bool DrainSend(std::chrono::milliseconds limit) { return sendQueue_.WaitDrained(limit); }

  void Stop();
  bool Running() const { return running_.load(); }
  unsigned Generation() const { return generation_; }

  // The dispatcher's parser; only the dispatcher thread touches it.
  CPacketParser& Parser() { return parser_; }

  // Exit codes of the workers once they ended (0 while running).
  int SenderExit() const { return senderExit_.load(); }
  int ReceiverExit() const { return receiverExit_.load(); }
  int DispatcherExit() const { return dispatcherExit_.load(); }

  // Bytes in the dispatch queue, as counted against its bound (logs, tests).
  std::size_t DispatchQueued() const { return dispatchQueue_.Bytes(); }

  // True on one of this connection's worker threads.
  bool IsWorkerThread() const;

 private:
  void SenderLoop();
  void ReceiverLoop();
  void DispatcherLoop();
  void JoinAll();
  // A worker's failure: the first one is reported by the dispatcher once it
  // has dispatched what was queued before it.
  void FailAfterQueued(bool readSide, int detail);
  // The receiver's heartbeat answer; false when the send queue stayed full.
  bool AnswerHeartbeat();

  IConnectionOwner& owner_;
  const unsigned generation_;
  const QueueLimits limits_;
  plat::net::TcpSocket socket_;
  CPacketQueue sendQueue_;
  // Held by whoever writes to the socket: the sender for each packet, the
  // receiver for a heartbeat answer it writes itself (only ever tried).
  std::mutex writeMu_;
  // Packets pushed onto the send queue and not yet written by the sender.
  std::atomic<int> unsent_{0};
  CPacketQueue dispatchQueue_;
  CPacketParser parser_;
  std::atomic<bool> running_{false};
  std::atomic<bool> failed_{false};  // a worker failed; the first one's report follows
  bool failedReading_ = false;       // written before the end mark is queued
  int failedDetail_ = 0;
  std::atomic<int> senderExit_{0}, receiverExit_{0}, dispatcherExit_{0};
  std::thread sender_, receiver_, dispatcher_;
};

}  // namespace vonaril
