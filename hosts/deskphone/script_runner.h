// Script mode: drives the window's widgets the way a person would, one
// action a line (see the README's deskphone section for the language). It
// fills fields and clicks buttons; it never calls the phone object.
//
// Each event counts once: a `wait` is satisfied by the oldest unclaimed
// event of that name, also one that arrived during an earlier action.
#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

#include "hosts/deskphone/main_window.h"

namespace deskphone {

class ScriptRunner : public QObject {
  Q_OBJECT
 public:
  ScriptRunner(MainWindow* window, QStringList lines, QObject* parent = nullptr);
  // Starts at the first line once the event loop runs.
  void Start();
  // 0 every action done; 1 a wait ran out or an action failed; 2 a bad line.
  int status() const { return status_; }

 signals:
  void finished(int status);

 private:
  void Next();
  bool Run(const QString& line, bool* waits);
  void Fail(int status, const QString& message);
  bool Claim(const QString& event);
  template <class W>
  W* Widget(const QString& name);
  void Fill(const QString& name, const QString& text);
  void Click(const QString& name);

  MainWindow* window_;
  QStringList lines_;
  int at_ = 0;
  int status_ = 0;
  bool done_ = false;
  QStringList arrived_;  // events not yet claimed by a wait
  QString waitingFor_;
  QTimer waitTimer_;
};

}  // namespace deskphone
