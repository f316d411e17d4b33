/*
 * Sends a notice over the D-Bus session bus without waiting for the reply, and writes it into the
 * window's banner when that route is closed or fails. Notify checks the switch, the bus and the
 * service's registration, so its result tells only that the request was sent. An error reply that
 * arrives later ends in the same ShowBanner as the direct path.
 */
#include "hosts/deskphone/notifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QTime>
#include <QVariantMap>

namespace deskphone {

namespace {
constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
// Used twice: as the notice's display time and as the limit on waiting for the reply.
constexpr int kTimeoutMs = 10000;
}  // namespace

Notifier::Notifier(QWidget* box, QLabel* text, QObject* parent)
    : QObject(parent), box_(box), banner_(text) {}

bool Notifier::Notify(const QString& title, const QString& body) {
  if (useDesktop_) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(kService)) {
      QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, kService, "Notify");
      m << QStringLiteral("deskphone") << quint32(0) << QStringLiteral("call-start") << title
        << body << QStringList() << QVariantMap() << qint32(kTimeoutMs);
      // Asked without blocking the window; a refusal falls back to the
      // banner when it comes.
      auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(m, kTimeoutMs), this);
      // With this as context, the callback is dropped if the Notifier is destroyed before the
      // reply.
      connect(watcher, &QDBusPendingCallWatcher::finished, this,
              [this, title, body](QDBusPendingCallWatcher* w) {
                if (w->isError()) ShowBanner(title, body);
                w->deleteLater();
              });
      return true;
    }
  }
  ShowBanner(title, body);
  return false;
}

void Notifier::ShowBanner(const QString& title, const QString& body) {
  banner_->setText(QTime::currentTime().toString("HH:mm:ss ") + title + " — " + body);
  box_->show();
}

}  // namespace deskphone
