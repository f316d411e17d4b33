#include "session/gateway_connection.h"

#include <sys/socket.h>

#include <cstring>
#include <system_error>

#include "platform/base/thread_reaper.h"
#include "protocol/packet_limits.h"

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
    const int size = limits_.socketSendBuffer;
    ::setsockopt(socket_.fd(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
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
  return sendQueue_.Push(packet, std::chrono::milliseconds(0)) == CPacketQueue::PushResult::kPushed;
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
    int rc = socket_.SendAll(p->data(), static_cast<int>(p->size()));
    if (rc != 0) {
      // Nothing queued can go any more: a drain waiting for it ends now.
      sendQueue_.Shut();
      if (running_.load()) owner_.OnSendFailed(*this, rc);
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
        owner_.OnReadFailed(*this, rc);
      }
      break;
    }
    std::string_view packet(buf, static_cast<std::size_t>(kHeaderLen + body));
    if (std::memcmp(buf, kHeartbeatHeader, kHeaderLen) == 0 &&
        sendQueue_.Push(std::string_view(kHeartbeatAnswer, kHeaderLen), limits_.sendStuck) ==
            CPacketQueue::PushResult::kFull) {
      // The gateway has not taken what we sent for sendStuck: broken.
      if (running_.load()) {
        exitCode = kExitReceiverFailed;
        owner_.OnReadFailed(*this, kSendQueueStuckDetail);
      }
      break;
    }
    owner_.OnPacketReceived(*this, packet);
    // Waits while the dispatch queue is full: nothing more is read meanwhile.
    dispatchQueue_.Push(packet);
  }
  receiverExit_ = exitCode;
}

void CGatewayConnection::DispatcherLoop() {
  owner_.OnDispatcherStart();
  while (running_.load()) {
    std::optional<std::string> p = dispatchQueue_.Pop();
    if (!p || !running_.load()) continue;
    owner_.OnDispatch(*this, *p);
  }
  owner_.OnDispatcherEnd();
  dispatcherExit_ = kExitDispatcher;
}

}  // namespace vonaril
