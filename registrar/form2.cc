/*
 * Builds the registrar window and decides when it closes by itself. The constructor lays out the
 * widgets, connects the runner's signals and only then enqueues the commands; after that each Done
 * signal adds an entry to results_ and a line to the memo. CloseIfDone is reached from the
 * constructor, the runner's Idle signal and the timer, so it has to cope with early and repeated
 * calls. The flags created_, timerElapsed_ and nothingNoted_ carry the state between them.
 */
#include "registrar/form2.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>

#include "registrar/registration_runner.h"

namespace pelmark {

namespace {

constexpr int kClientWidth = 325;
constexpr int kClientHeight = 125;
constexpr int kPanelHeight = 41;
// Button1 keeps this gap to the panel's right edge.
constexpr int kButtonRight = 8;
constexpr int kButtonTop = 8;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;

constexpr const char* kCaption = "Norumi";
constexpr const char* kPanelCaption = "PC Phone Dll Register";
constexpr const char* kMemoLines[] = {
    "PC 폰을 사용하기 위해서  Engine ( DLL ) 을 등록합니다.",
    "===================================",
    "1.Vonaril.dll ( Pc Phone 기본형) 등록합니다",
    "2.Lumetra.dll ( 회선청약 Open API ) 등록합니다",
};

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption) {
  auto* b = new QPushButton(QString::fromUtf8(caption), parent);
  b->setObjectName(QString::fromLatin1(name));
  b->resize(kButtonWidth, kButtonHeight);
  return b;
}

}  // namespace

// CustomizeWindowHint turns off the default title bar parts, so the flags name each one wanted;
// minimize and maximize are left out.
TForm2::TForm2(const RegistrarSettings& settings, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      settings_(settings) {
  setObjectName(QStringLiteral("Form2"));
  setWindowTitle(QString::fromUtf8(kCaption));
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(11);
  setFont(font);

  pnl1 = new QLabel(QString::fromUtf8(kPanelCaption), this);
  pnl1->setObjectName(QStringLiteral("pnl1"));
  pnl1->setAlignment(Qt::AlignCenter);
  pnl1->setFrameShape(QFrame::NoFrame);

  btn1 = MakeButton(pnl1, "btn1", "64bit");
  btn1->move(kButtonRight, kButtonTop);
  btn1->hide();
  btn2 = MakeButton(pnl1, "btn2", "32bit");
  btn2->move(kButtonRight + kButtonWidth + kButtonRight, kButtonTop);
  btn2->hide();
  // No position is set here: resizeEvent places Button1 from the window's width.
  Button1 = MakeButton(pnl1, "Button1", "닫기");

  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  for (const char* line : kMemoLines) Memo1->appendPlainText(QString::fromUtf8(line));
  Memo1->moveCursor(QTextCursor::Start);

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(1000);

  runner_ = new CRegistrationRunner(this, settings.closeWaitMs);
  // Connected before FormCreate enqueues anything, so an outcome reported during Enqueue is not
  // missed.
  connect(runner_, &CRegistrationRunner::Done, this, &TForm2::ShowResult);
  connect(runner_, &CRegistrationRunner::Idle, this, &TForm2::CloseIfDone);
  connect(btn1, &QPushButton::clicked, this, &TForm2::btn1Click);
  connect(btn2, &QPushButton::clicked, this, &TForm2::btn2Click);
  connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
  connect(Timer1, &QTimer::timeout, this, &TForm2::Timer1Timer);

  resize(kClientWidth, kClientHeight);
  FormCreate();
  // Until this is set CloseIfDone ignores Idle, which could otherwise judge a partial set of
  // results. The call below makes up for an Idle ignored that way.
  created_ = true;
  CloseIfDone();  // every command may have ended (or not started) already
  Timer1->start();
}

TForm2::~TForm2() {
  // The runner finishes what is queued without reporting to a window that is
  // going away.
  runner_->disconnect(this);
  // Deleted here, not left to the QWidget destructor, so the form's members still exist while it
  // finishes.
  delete runner_;
}

bool TForm2::RegistrationsDone() const { return runner_->IsIdle(); }

// At the starting size of 325 by 125, Button1 lands at x = 325 - 8 - 75 = 242 and the memo is 125
// - 41 = 84 pixels high.
void TForm2::resizeEvent(QResizeEvent*) {
  pnl1->setGeometry(0, 0, width(), kPanelHeight);
  Button1->move(width() - kButtonRight - kButtonWidth, kButtonTop);
  Memo1->setGeometry(0, kPanelHeight, width(), height() - kPanelHeight);
}

void TForm2::FormCreate() {
  btn1Click();
  btn2Click();
}

void TForm2::btn1Click() {
  for (const auto& c : CommandsFor(ToolSlot::kWow64, settings_)) runner_->Enqueue(c);
}

void TForm2::btn2Click() {
  for (const auto& c : CommandsFor(ToolSlot::kSystem, settings_)) runner_->Enqueue(c);
}

void TForm2::Button1Click() { close(); }

void TForm2::Timer1Timer() {
  // A QTimer repeats by default; stopping it at the first tick makes it fire once.
  Timer1->stop();
  timerElapsed_ = true;
  CloseIfDone();
}

void TForm2::ShowResult(const CommandResult& result) {
  results_.push_back(result);
  AppendLine(ResultLine(result));
}

void TForm2::AppendLine(const std::string& utf8) {
  Memo1->appendPlainText(QString::fromStdString(utf8));
  // The explanation stays in view: the memo shows from its first line.
  Memo1->moveCursor(QTextCursor::Start);
  Memo1->verticalScrollBar()->setValue(0);
}

// Whichever comes last, the tick or the end of the last command, finds both conditions met and
// closes the window. If all four commands were skipped, nothing failed but nothing was registered
// either, so the extra line is added once and the window stays.
void TForm2::CloseIfDone() {
  if (!created_ || !runner_->IsIdle()) return;
  if (!MayCloseItself(results_)) {
    if (NoneFailed(results_) && !nothingNoted_) {
      nothingNoted_ = true;
      AppendLine(NothingRegisteredLine());
    }
    return;
  }
  if (timerElapsed_) close();
}

}  // namespace pelmark
