// TfrmMain: the updater's window (Qt Widgets) around one TUpdateRun.
//
// Start() is the form's creation: it centres the window, runs the start
// checks and the comparison (TUpdateRun::Prepare), and either shows the window
// (then, after the update delay, RunUpdates) or ends at once without ever
// showing it. When the run has ended, the finished callback gets the exit
// code; the caller quits its event loop with it.
//
// Texts are shown in lbl_msg (black for progress, red for failures); every
// transfer drives ProgressBar through the run's hooks, which also let the
// window handle its messages, so it stays responsive while the run blocks
// its thread. The two questions are message boxes with Korean buttons unless
// Answers fixes them (--assume-yes / --assume-no). Closing the window before
// the run has ended means "stop updating, start the host as it is": the
// window hides, the transfer under way ends, no further file is started
// (a file is replaced whole or not at all), and the host starts.
//
// Owned by the caller; the GUI thread only. A QApplication must exist.
#pragma once

#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "updater/update_run.h"

namespace tidewell {

enum class Answers { kAsk, kYes, kNo };

class TfrmMain : public QWidget, public UpdateView {
 public:
  TfrmMain(std::string exc_directory, UpdateSettings settings, std::vector<std::string> never_fetch,
           Answers answers, int update_delay_ms = 3000);
  ~TfrmMain() override;

  void SetOnFinished(std::function<void(int exit_code)> f) { on_finished_ = std::move(f); }
  // Saves a picture of the window, taken at the last text the run showed,
  // when the run ends (for a person to look at), and one of each question
  // asked, beside it as <name>-restart-question.png / -failure-question.png.
  void SetScreenshotPath(std::string path) { screenshot_path_ = std::move(path); }
  void Start();

  TUpdateRun& run() { return *run_; }
  QLabel* lbl_msg() const { return lbl_msg_; }
  QProgressBar* ProgressBar() const { return ProgressBar_; }

  // UpdateView
  void ShowLog(const std::string& ansi_text) override;
  void ShowError(const std::string& ansi_text) override;
  void WorkBegin(std::uint64_t expected) override;
  void Work(std::uint64_t received) override;
  void Wait(std::chrono::milliseconds wait) override;
  bool AskRestartHost() override;
  bool AskRunOldVersion() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void ShowText(const std::string& ansi_text, Qt::GlobalColor color);
  // Shows the question (Korean button texts), or takes the fixed answer; with
  // a screenshot path, saves a picture of the box either way.
  bool Ask(QMessageBox& box, const char* shot_name, Answers fixed);
  void FormShow();
  void tmrUpdateTimerTimer();
  void Done();

  std::unique_ptr<TUpdateRun> run_;
  Answers answers_;
  QLabel* img1_ = nullptr;
  QWidget* pnl1_ = nullptr;
  QLabel* lbl_msg_ = nullptr;
  QProgressBar* ProgressBar_ = nullptr;
  QStatusBar* stat1_ = nullptr;
  QTimer tmrUpdateTimer_;
  std::uint64_t expected_ = 0;
  int scale_ = 0;  // progress bar units are bytes >> scale_
  bool running_ = false;
  std::function<void(int)> on_finished_;
  std::string screenshot_path_;
  QPixmap last_grab_;
};

// The banner picture (414 x 83), drawn rather than shipped.
QPixmap MakeBanner();

}  // namespace tidewell
