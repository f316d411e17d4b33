#include "hosts/deskphone/queue_bridge.h"

#include "platform/com/message.h"

namespace deskphone {

QueueBridge::QueueBridge(QObject* parent) : QObject(parent) {
  if (watch_.fd() < 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(watch_.fd(), QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &QueueBridge::Serve);
}

QueueBridge::~QueueBridge() { notifier_.reset(); }

void QueueBridge::Serve() {
  // Drained first: a post that comes while the queue is served makes the
  // descriptor readable again, so nothing is left behind.
  watch_.Drain();
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) continue;  // Qt's loop decides when to end
    DispatchMessageA(&m);
  }
}

}  // namespace deskphone
