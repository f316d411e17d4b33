/*
 * Builds the fixed-size window in code and turns the run's callbacks into widget updates. Control
 * passes from Start through a one-shot timer to RunUpdates, which holds the GUI thread until the
 * run is over, and then to Done. ShowText, Work and Wait handle pending events on the way, so
 * closeEvent can be entered in the middle of the run; running_ tells it whether the run is on the
 * stack or has still to be started. Both questions go through Ask, which maps the buttons to a
 * bool.
 */
#include "updater/main_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFont>
#include <QLinearGradient>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStringList>
#include <climits>

#include "platform/base/codepage.h"
#include "updater/texts.h"

namespace tidewell {
namespace {

// The panel between banner and status bar gets the remaining height: 169 - 83 - 19 = 67.
constexpr int kClientWidth = 414, kClientHeight = 169, kBannerHeight = 83, kStatusHeight = 19;

QString Q(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QFont PixelFont(const QStringList& families, int pixels, bool bold) {
  QFont f;
  // The named face first; a Korean face for what it lacks on this system.
  f.setFamilies(families + QStringList{"NanumGothic", "NanumBarunGothic", "Noto Sans CJK KR"});
  // Pixels rather than points, because the widgets have fixed pixel geometry and the text must fit
  // them at other screen resolutions too.
  f.setPixelSize(pixels);
  f.setBold(bold);
  return f;
}

}  // namespace

QPixmap MakeBanner() {
  QPixmap banner(kClientWidth, kBannerHeight);
  QPainter p(&banner);
  QLinearGradient sky(0, 0, kClientWidth, kBannerHeight);
  sky.setColorAt(0, QColor(18, 62, 120));
  sky.setColorAt(1, QColor(40, 150, 190));
  p.fillRect(banner.rect(), sky);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 3; ++i) {  // three waves
    p.setBrush(QColor(255, 255, 255, 40 + 25 * i));
    QPainterPath wave;
    const int y = 52 + 9 * i;
    wave.moveTo(0, y);
    // x runs from 0 to 414 in steps of 46, so the last arc ends at 460, beyond the right edge. The
    // slanted line from there back to the corner falls outside the pixmap and is not seen.
    for (int x = 0; x <= kClientWidth; x += 46) {
      wave.quadTo(x + 23, y - 10 + 4 * i, x + 46, y);
    }
    wave.lineTo(kClientWidth, kBannerHeight);
    wave.lineTo(0, kBannerHeight);
    wave.closeSubpath();
    p.drawPath(wave);
  }
  p.setPen(Qt::white);
  p.setFont(PixelFont({"맑은 고딕"}, 22, true));
  p.drawText(QRect(16, 8, kClientWidth - 32, 34), Qt::AlignLeft | Qt::AlignVCenter,
             Q(text::kAppTitle));
  return banner;
}

// The run receives this window as its view before the widgets exist, so nothing may call the view
// until the constructor body is done.
TfrmMain::TfrmMain(std::string exc_directory, UpdateSettings settings,
                   std::vector<std::string> never_fetch, Answers answers, int update_delay_ms)
    : run_(std::make_unique<TUpdateRun>(std::move(exc_directory), std::move(settings),
                                        std::move(never_fetch), *this)),
      answers_(answers) {
  setWindowTitle(Q(text::kCaption));
  setFont(PixelFont({"Tahoma"}, 11, false));
  setFixedSize(kClientWidth, kClientHeight);  // a dialog border: no resizing
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);

  img1_ = new QLabel(this);
  img1_->setGeometry(0, 0, kClientWidth, kBannerHeight);
  img1_->setPixmap(MakeBanner());

  pnl1_ = new QWidget(this);
  pnl1_->setGeometry(0, kBannerHeight, kClientWidth, kClientHeight - kBannerHeight - kStatusHeight);

  lbl_msg_ = new QLabel(pnl1_);
  lbl_msg_->setObjectName("lbl_msg");
  lbl_msg_->move(8, 5);
  lbl_msg_->setFont(PixelFont({"맑은 고딕"}, 15, true));
  lbl_msg_->setText(Q(text::kPreparing));
  lbl_msg_->resize(kClientWidth - 16, 22);

  ProgressBar_ = new QProgressBar(pnl1_);
  ProgressBar_->setObjectName("ProgressBar");
  ProgressBar_->setGeometry(8, 30, 399, 25);
  ProgressBar_->setRange(0, 100);
  // A fixed picture while the start is prepared, not a measure; tmrUpdateTimerTimer sets it back
  // to 0.
  ProgressBar_->setValue(35);
  ProgressBar_->setTextVisible(false);
  QPalette bar = ProgressBar_->palette();
  bar.setColor(QPalette::Base, Qt::white);
  bar.setColor(QPalette::Window, Qt::white);
  ProgressBar_->setPalette(bar);
  ProgressBar_->setAutoFillBackground(true);

  stat1_ = new QStatusBar(this);
  stat1_->setGeometry(0, kClientHeight - kStatusHeight, kClientWidth, kStatusHeight);
  stat1_->setSizeGripEnabled(false);

  tmrUpdateTimer_.setSingleShot(true);
  tmrUpdateTimer_.setInterval(update_delay_ms);
  QObject::connect(&tmrUpdateTimer_, &QTimer::timeout, this, [this] { tmrUpdateTimerTimer(); });
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::Start() {
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
  // Prepare runs on this thread and may put the restart question, so Start can block in a message
  // box before the window is shown.
  if (run_->Prepare()) {
    show();
    FormShow();
  } else {
    // Not from inside the caller's Start(): the caller may not run its loop yet.
    QTimer::singleShot(0, this, [this] { Done(); });
  }
}

void TfrmMain::FormShow() { tmrUpdateTimer_.start(); }

// Entered from the timer, or from the call closeEvent posts when the window is closed before the
// timer has fired.
void TfrmMain::tmrUpdateTimerTimer() {
  tmrUpdateTimer_.stop();
  ProgressBar_->setValue(0);
  running_ = true;
  // Events are handled inside this call, so running_ has to be set before it and cleared only
  // after it.
  run_->RunUpdates();
  running_ = false;
  Done();
}

void TfrmMain::Done() {
  // The stored picture is used because the window may be hidden by now. It is saved before the
  // callback, which may end the program's event loop.
  if (!screenshot_path_.empty() && !last_grab_.isNull()) {
    last_grab_.save(QString::fromStdString(screenshot_path_), "PNG");
  }
  if (on_finished_) on_finished_(run_->ExitCode());
}

void TfrmMain::ShowText(const std::string& ansi_text, Qt::GlobalColor color) {
  // The label's own face with every text: a font change the platform sends
  // while the window handles its messages must not take the bold away.
  lbl_msg_->setFont(PixelFont({"맑은 고딕"}, 15, true));
  lbl_msg_->setText(Q(plat::AnsiToUtf8(ansi_text)));
  QPalette pal = lbl_msg_->palette();
  pal.setColor(QPalette::WindowText, color);
  lbl_msg_->setPalette(pal);
  // The run goes on blocking the thread after this returns, so the new text has to be painted now.
  QCoreApplication::processEvents();
  if (!screenshot_path_.empty()) last_grab_ = grab();
}

void TfrmMain::ShowLog(const std::string& ansi_text) { ShowText(ansi_text, Qt::black); }
void TfrmMain::ShowError(const std::string& ansi_text) { ShowText(ansi_text, Qt::red); }

void TfrmMain::WorkBegin(std::uint64_t expected) {
  expected_ = expected;
  // Finds the smallest shift that fits the size into the bar's int range. 5,000,000,000 bytes are
  // still too many after one shift (2,500,000,000) and fit after two, so scale_ is 2 and the
  // maximum 1,250,000,000. A size of 0 gives the range 0 to 0, which Qt draws as a busy bar.
  scale_ = 0;
  while ((expected >> scale_) > static_cast<std::uint64_t>(INT_MAX)) ++scale_;
  ProgressBar_->setRange(0, static_cast<int>(expected >> scale_));
  ProgressBar_->setValue(0);
}

void TfrmMain::Work(std::uint64_t received) {
  // QProgressBar ignores a value outside its range, so a count beyond the expected size is cut to
  // it and the bar still reaches its end. With no expected size there is nothing to cut to, and
  // the int limit alone applies.
  const std::uint64_t shown = expected_ != 0 && received > expected_ ? expected_ : received;
  ProgressBar_->setValue(static_cast<int>(std::min<std::uint64_t>(shown >> scale_, INT_MAX)));
  QCoreApplication::processEvents();
}

void TfrmMain::Wait(std::chrono::milliseconds wait) {
  // A nested loop instead of a sleep: painting, timers and a close go on during the wait.
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(wait.count()), &loop, &QEventLoop::quit);
  loop.exec();
}

bool TfrmMain::Ask(QMessageBox& box, const char* shot_name, Answers fixed_answer_yes_no) {
  const struct {
    QMessageBox::StandardButton button;
    std::string_view text;
  } kButtons[] = {{QMessageBox::Ok, text::kButtonOk},
                  {QMessageBox::Cancel, text::kButtonCancel},
                  {QMessageBox::Yes, text::kButtonYes},
                  {QMessageBox::No, text::kButtonNo}};
  for (const auto& b : kButtons) {
    // button() gives null for a button the box does not have, so one table serves both questions.
    if (QAbstractButton* button = box.button(b.button)) button->setText(Q(b.text));
  }
  box.setFont(font());
  if (!screenshot_path_.empty()) {
    // A picture of the question beside the window's, for a person to look at.
    box.show();
    QCoreApplication::processEvents();
    QString path = QString::fromStdString(screenshot_path_);
    // With the path out/run.png the picture goes to out/run-failure-question.png.
    if (path.endsWith(".png", Qt::CaseInsensitive)) path.chop(4);
    box.grab().save(path + "-" + shot_name + ".png", "PNG");
    box.hide();
  }
  // A fixed answer returns after the picture is taken and before exec(), so nobody has to be there
  // to click.
  if (fixed_answer_yes_no != Answers::kAsk) return fixed_answer_yes_no == Answers::kYes;
  const int answer = box.exec();
  // Cancel, No and closing the box with Escape count as false.
  return answer == QMessageBox::Ok || answer == QMessageBox::Yes;
}

bool TfrmMain::AskRestartHost() {
  // No parent is given: this question comes up inside Prepare, while the window is not yet shown.
  QMessageBox box(QMessageBox::NoIcon, Q(text::kHostRunningCaption), Q(text::kHostRunning),
                  QMessageBox::Ok | QMessageBox::Cancel);
  return Ask(box, "restart-question", answers_);
}

bool TfrmMain::AskRunOldVersion() {
  QString question = Q(text::kPartialFailure);
  question.replace("\r\n", "\n");
  QMessageBox box(QMessageBox::Warning, Q(text::kPartialFailureCaption), question,
                  QMessageBox::Yes | QMessageBox::No, this);
  return Ask(box, "failure-question", answers_);
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  // Once the run has finished there is nothing left to stop, and the close goes through as usual.
  if (run_->Finished()) {
    event->accept();
    return;
  }
  // Closing means: stop updating and start the host as it is. The window goes
  // at once; the run ends its transfer and starts the host.
  event->ignore();
  hide();
  run_->Cancel();
  // With no run on the stack, the cancelled run must still be entered, since it is what starts the
  // host and leads to Done. The call is posted so that closeEvent returns first, and the timer is
  // stopped so that it does not enter the run a second time.
  if (!running_) {
    tmrUpdateTimer_.stop();
    QTimer::singleShot(0, this, [this] { tmrUpdateTimerTimer(); });
  }
}

}  // namespace tidewell
