// Serves the GUI thread's apartment queue from Qt's event loop. The queue
// announces every post on its readiness descriptor; a QSocketNotifier on it
// wakes the loop, which then dispatches whatever waits: the component's
// events (carried to this thread while its worker waits), calls of the
// apartment, message-window posts. No timer, no polling.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

#include "platform/com/apartment.h"

namespace deskphone {

class QueueBridge : public QObject {
  Q_OBJECT
 public:
  // On the thread whose queue is served (the apartment's thread).
  explicit QueueBridge(QObject* parent = nullptr);
  ~QueueBridge() override;
  bool ok() const { return fd_ >= 0; }

 private:
  void Serve();

  const int fd_;  // the queue's readiness descriptor (owned by the queue)
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace deskphone
