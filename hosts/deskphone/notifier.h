// Tells the person about an incoming call, a voice-box arrival or a received
// SMS: a desktop notification through the freedesktop notification service
// when one runs on the session bus, a banner at the top of the window
// otherwise (or when the service refuses the notice).
#pragma once

#include <QLabel>
#include <QObject>
#include <QString>

namespace deskphone {

class Notifier : public QObject {
  Q_OBJECT
 public:
  // box: the window's banner, shown for the fallback; text: its label.
  Notifier(QWidget* box, QLabel* text, QObject* parent = nullptr);
  // False when the desktop service is not asked (tests, a setting).
  void SetUseDesktop(bool use) { useDesktop_ = use; }
  // True when the notice went to the desktop service (a refusal that comes
  // back later still shows the banner).
  bool Notify(const QString& title, const QString& body);
  QString LastBanner() const { return banner_->text(); }

 private:
  void ShowBanner(const QString& title, const QString& body);

  QWidget* box_;
  QLabel* banner_;
  bool useDesktop_ = true;
};

}  // namespace deskphone
