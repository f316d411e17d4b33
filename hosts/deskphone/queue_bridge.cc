#include "hosts/deskphone/queue_bridge.h"

#include <sys/eventfd.h>

#include "platform/com/message.h"

namespace deskphone {

QueueBridge::QueueBridge(QObject* parent) : QObject(parent), fd_(plat::com::QueueReadyFd()) {
  if (fd_ < 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &QueueBridge::Serve);
}

QueueBridge::~QueueBridge() { notifier_.reset(); }

void QueueBridge::Serve() {
  // Drained first: a post that comes while the queue is served makes the
  // descriptor readable again, so nothing is left behind.
  eventfd_t pending;
  ::eventfd_read(fd_, &pending);  // non-blocking; a wait of this thread may have read it
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) continue;  // Qt's loop decides when to end
    DispatchMessageA(&m);
  }
}

}  // namespace deskphone
