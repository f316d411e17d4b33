#include "session/gateway_connection.h"

#include <cstring>
#include <system_error>

#include "platform/base/fault_env.h"
#include "platform/base/thread_reaper.h"
#include "protocol/packet_limits.h"
#include "session/gateway_socket.h"

namespace vonaril {

CGatewayConnection::CGatewayConnection(IConnectionOwner& owner, unsigned generation,
                                       QueueLimits limits)
    : owner_(owner),
      generation_(generation),
      limits_(limits),
      sendQueue_(limits.sendBytes),
      dispatchQueue_(limits.dispatchBytes) {}

CGatewayConnection::~CGatewayConnection() {
  Stop();
  JoinAll();
  socket_.Close();
}

int CGatewayConnection::Connect(const std::string& address, int port,
                                std::chrono::milliseconds timeout, int* detail) {
  int rc = socket_.Connect(address, port, timeout);
  if (rc == 0 && limits_.socketSendBuffer > 0) {
    SetSendBufferSize(socket_.fd(), limits_.socketSendBuffer);
  }
  if (detail) *detail = rc;
  return rc == 0 ? 0 : kErrConnectFailed;
}

int CGatewayConnection::Run(int* detail) {
  if (detail) *detail = 0;
  running_ = true;
  struct Step {
    std::thread CGatewayConnection::*slot;
    void (CGatewayConnection::*loop)();
    int err;
  };
  const Step steps[] = {
      {&CGatewayConnection::sender_, &CGatewayConnection::SenderLoop, kErrSenderThread},
      {&CGatewayConnection::receiver_, &CGatewayConnection::ReceiverLoop, kErrReceiverThread},
      {&CGatewayConnection::dispatcher_, &CGatewayConnection::DispatcherLoop, kErrDispatcherThread},
  };
  for (const Step& s : steps) {
    try {
      plat::env::BeforeThreadStart();
      this->*s.slot = std::thread(s.loop, this);
    } catch (const std::system_error& e) {
      if (detail) *detail = e.code().value();
      Stop();
      return s.err;
    }
  }
  return 0;
}

bool CGatewayConnection::Send(std::string_view packet) {
  if (!running_.load()) return false;
  ++unsent_;
  if (sendQueue_.Push(packet, std::chrono::milliseconds(0)) == CPacketQueue::PushResult::kPushed)
    return true;
  --unsent_;
  return false;
}

bool CGatewayConnection::AnswerHeartbeat() {
  {
    std::unique_lock<std::mutex> lock(writeMu_, std::try_to_lock);
    if (lock.owns_lock() && unsent_.load() == 0) {
      const int n = SendWithoutWaiting(socket_.fd(), kHeartbeatAnswer, kHeaderLen);
      if (n == kHeaderLen) return true;
      if (n > 0) {
        // The socket had room for part of it: the rest must follow before
        // anything else. A failure shows in the sender and the receiver.
        socket_.SendAll(kHeartbeatAnswer + n, kHeaderLen - n);
        return true;
      }
      // Nothing written (no room, or an error the sender will meet): queued.
    }
  }
  ++unsent_;
  const CPacketQueue::PushResult r =
      sendQueue_.Push(std::string_view(kHeartbeatAnswer, kHeaderLen), limits_.sendStuck);
  if (r != CPacketQueue::PushResult::kPushed) --unsent_;
  return r != CPacketQueue::PushResult::kFull;
}

bool CGatewayConnection::SendStuck() const {
  const auto since = sendQueue_.FullSince();
  return since && CPacketQueue::Clock::now() - *since >= limits_.sendStuck;
}

void CGatewayConnection::Stop() {
  running_ = false;
  sendQueue_.Shut();
  dispatchQueue_.Shut();
  socket_.Shutdown();
}

bool CGatewayConnection::IsWorkerThread() const {
  auto me = std::this_thread::get_id();
  return me == sender_.get_id() || me == receiver_.get_id() || me == dispatcher_.get_id();
}

void CGatewayConnection::JoinAll() {
  for (std::thread* t : {&sender_, &receiver_, &dispatcher_}) {
    if (!t->joinable()) continue;
    if (t->get_id() == std::this_thread::get_id()) {
      // Never happens by the owner's contract (the destructor must not run
      // on a worker): a fault, reported, and the thread joined by the reaper.
      plat::JoinOrReap(*t, "CGatewayConnection");
    } else {
      owner_.JoinWorker(*t);
    }
  }
}

void CGatewayConnection::SenderLoop() {
  while (running_.load()) {
    std::optional<std::string> p = sendQueue_.Pop();
    if (!p) continue;
    int rc = 0;
    {
      std::lock_guard<std::mutex> lock(writeMu_);
      rc = socket_.SendAll(p->data(), static_cast<int>(p->size()));
      --unsent_;
    }
    if (rc != 0) {
      // Nothing queued can go any more: a drain waiting for it ends now.
      sendQueue_.Shut();
      if (running_.load()) FailAfterQueued(false, rc);
      break;
    }
  }
  senderExit_ = kExitSender;
}

void CGatewayConnection::ReceiverLoop() {
  char buf[kHeaderLen + 9999];
  int exitCode = kExitReceiverStopped;
  while (running_.load()) {
    bool closed = false;
    int rc = socket_.RecvExact(buf, kHeaderLen, &closed);
    int body = 0;
    // A length that cannot be read, or a body longer than any packet may
    // be, is refused at its header, before a body is waited for.
    if (rc == 0 && !closed && ReadBodyLength(buf, &body) != BrokenReason::kNone)
      rc = kBrokenStreamDetail;
    if (rc == 0 && !closed) rc = socket_.RecvExact(buf + kHeaderLen, body, &closed);
    if (rc != 0 || closed) {
      if (running_.load()) {
        exitCode = kExitReceiverFailed;
        FailAfterQueued(true, rc);
      }
      break;
    }
    std::string_view packet(buf, static_cast<std::size_t>(kHeaderLen + body));
    if (std::memcmp(buf, kHeartbeatHeader, kHeaderLen) == 0 && !AnswerHeartbeat()) {
      // The gateway has not taken what we sent for sendStuck: broken.
      if (running_.load()) {
        exitCode = kExitReceiverFailed;
        FailAfterQueued(true, kSendQueueStuckDetail);
      }
      break;
    }
    owner_.OnPacketReceived(*this, packet);
    // Waits while the dispatch queue is full: nothing more is read meanwhile.
    dispatchQueue_.Push(packet);
  }
  receiverExit_ = exitCode;
}

// The end mark in the dispatch queue: no packet is shorter than a header.
void CGatewayConnection::FailAfterQueued(bool readSide, int detail) {
  if (failed_.exchange(true)) return;  // the first failure is the one reported
  failedReading_ = readSide;
  failedDetail_ = detail;
  // Behind everything queued so far; waits for room like a packet would
  // (Stop() ends the wait, and then nothing is reported).
  dispatchQueue_.Push(std::string_view());
}

void CGatewayConnection::DispatcherLoop() {
  owner_.OnDispatcherStart();
  while (running_.load()) {
    std::optional<std::string> p = dispatchQueue_.Pop();
    if (!p || !running_.load()) continue;
    if (p->empty()) {
      // Everything received before the failure has been dispatched.
      if (failedReading_) {
        owner_.OnReadFailed(*this, failedDetail_);
      } else {
        owner_.OnSendFailed(*this, failedDetail_);
      }
      break;
    }
    owner_.OnDispatch(*this, *p);
  }
  owner_.OnDispatcherEnd();
  dispatcherExit_ = kExitDispatcher;
}

}  // namespace vonaril
