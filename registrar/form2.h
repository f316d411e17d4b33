// TForm2, Pelmark's window: explains that the engine modules are being
// registered, runs the registration commands and closes itself a second later.
//
// FormCreate (run by the constructor) queues the commands of the 32-bit tool
// of a 64-bit system (btn1Click) and then those of the system tool
// (btn2Click) on the runner, which runs them one after another. Each
// command's outcome is added below the four lines of text. Timer1 fires once
// after a second: when every command has ended and none failed, the window
// closes then (or as soon as the last one ends, if that is later); when one
// failed, it stays open until the user closes it. Commands that could not
// start are shown but do not keep the window open.
//
// The window belongs to the GUI thread. Destroying it waits for the
// registration commands still queued (see CRegistrationRunner).
#pragma once

#include <QWidget>
#include <vector>

#include "registrar/registration_outcome.h"
#include "registrar/registration_plan.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace pelmark {

class CRegistrationRunner;

class TForm2 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm2(const RegistrarSettings& settings, QWidget* parent = nullptr);
  ~TForm2() override;

  // Every queued command has ended and its outcome is shown.
  bool RegistrationsDone() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void FormCreate();
  void btn1Click();
  void btn2Click();
  void Button1Click();
  void Timer1Timer();

  void ShowResult(const CommandResult& result);
  void CloseIfDone();
  void AppendLine(const std::string& utf8);

  RegistrarSettings settings_;
  QLabel* pnl1;
  QPushButton* btn1;
  QPushButton* btn2;
  QPushButton* Button1;
  QPlainTextEdit* Memo1;
  QTimer* Timer1;
  CRegistrationRunner* runner_;
  std::vector<CommandResult> results_;
  bool timerElapsed_ = false;
  bool created_ = false;       // every command enqueued
  bool nothingNoted_ = false;  // the "nothing registered" line is shown
};

}  // namespace pelmark
