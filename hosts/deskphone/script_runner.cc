/*
 * Runs script lines one at a time from the Qt event loop. Start queues Next, which skips blank and
 * comment lines, hands the next real one to Run and then queues itself again through a zero timer.
 * A wait that finds no matching event breaks that chain until the event handler resumes it or the
 * wait timer fails the run. Event names are collected from construction on, so an event may come
 * before the wait that claims it. Each way of ending sets done_ and emits finished once.
 */
#include "hosts/deskphone/script_runner.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTimer>
#include <cstdio>

namespace deskphone {

namespace {
constexpr int kMaxBacklog = 1000;
constexpr double kDefaultWaitSeconds = 10;
constexpr double kMaxWaitSeconds = 600;

// Splits a line into words; the last word takes the rest when `rest` is set
// for that many leading words.
QStringList Words(const QString& line) {
  return line.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
}
}  // namespace

ScriptRunner::ScriptRunner(MainWindow* window, QStringList lines, QObject* parent)
    : QObject(parent), window_(window), lines_(std::move(lines)) {
  waitTimer_.setSingleShot(true);
  connect(&waitTimer_, &QTimer::timeout, this, [this] {
    if (waitingFor_.isEmpty()) return;
    Fail(1, "timeout " + waitingFor_);
  });
  connect(window_, &MainWindow::eventHandled, this, [this](const PhoneEvent& e) {
    // A full backlog drops its oldest name: the 1001st unclaimed event pushes out the first, which
    // no later wait can then find.
    if (arrived_.size() >= kMaxBacklog) arrived_.removeFirst();
    arrived_ << e.name;
    // A wait starts only after Claim found nothing in the backlog, so a match here is the event
    // just added.
    if (!waitingFor_.isEmpty() && Claim(waitingFor_)) {
      waitingFor_.clear();
      waitTimer_.stop();
      // Queued rather than called, so the next action does not run inside the window's signal.
      QTimer::singleShot(0, this, &ScriptRunner::Next);
    }
  });
}

void ScriptRunner::Start() { QTimer::singleShot(0, this, &ScriptRunner::Next); }

// Searches from the oldest entry, ignoring case, and removes a single one, so two arrivals of the
// same event satisfy two waits.
bool ScriptRunner::Claim(const QString& event) {
  for (qsizetype i = 0; i < arrived_.size(); ++i)
    if (arrived_[i].compare(event, Qt::CaseInsensitive) == 0) {
      arrived_.removeAt(i);
      return true;
    }
  return false;
}

void ScriptRunner::Fail(int status, const QString& message) {
  // Next advanced at_ when it read the line, so it already holds the 1-based number of the failing
  // line.
  std::fprintf(stderr, "deskphone: line %d: %s\n", at_, message.toLocal8Bit().constData());
  status_ = std::max(status_, status);
  waitingFor_.clear();
  waitTimer_.stop();
  // One action can fail twice, as when Widget reports a missing widget and its caller then reports
  // too; only the first emits finished.
  if (!done_) {
    done_ = true;
    emit finished(status_);
  }
}

void ScriptRunner::Next() {
  while (!done_) {
    if (at_ >= lines_.size()) {
      done_ = true;
      emit finished(status_);
      return;
    }
    const QString line = lines_[at_++].trimmed();
    if (line.isEmpty() || line.startsWith('#')) continue;
    bool waits = false;
    // False means that Run has already ended the script, through Fail or quit, and finished is
    // out.
    if (!Run(line, &waits)) return;
    if (waits) return;  // resumed by the event or the timer
    // Let the window settle (events, repaint) before the next action.
    QTimer::singleShot(0, this, &ScriptRunner::Next);
    return;
  }
}

template <class W>
W* ScriptRunner::Widget(const QString& name) {
  W* w = window_->findChild<W*>(name);
  if (!w) Fail(2, "no widget " + name);
  return w;
}

void ScriptRunner::Fill(const QString& name, const QString& text) {
  if (auto* e = window_->findChild<QLineEdit*>(name)) {
    e->setFocus();
    e->setText(text);
  } else if (auto* p = window_->findChild<QPlainTextEdit*>(name)) {
    p->setFocus();
    p->setPlainText(text);
  } else {
    Fail(2, "no field " + name);
  }
}

void ScriptRunner::Click(const QString& name) {
  if (auto* b = Widget<QAbstractButton>(name)) b->click();
}

bool ScriptRunner::Run(const QString& line, bool* waits) {
  const QStringList w = Words(line);
  const QString cmd = w[0].toLower();
  auto rest = [&](int from) {  // the line from word `from` on, spaces kept
    QString s = line;
    for (int i = 0; i < from; ++i) {
      s = s.trimmed();
      // Each pass cuts one leading word. For "sms 1,2 hi  you" and from = 2, the passes leave "
      // 1,2 hi  you" and then " hi  you"; the final trim gives "hi  you" with its inner spaces.
      s = s.mid(s.indexOf(QRegularExpression("\\s")) < 0 ? s.size()
                                                         : s.indexOf(QRegularExpression("\\s")));
    }
    return s.trimmed();
  };
  if (cmd == "login" && (w.size() == 5 || w.size() == 6)) {
    window_->OpenPage("login");
    Fill("partnerCode", w[1]);
    Fill("partnerPassword", w[2]);
    Fill("userId", w[3]);
    Fill("userPassword", w[4]);
    if (w.size() == 6) {
      auto* c = Widget<QComboBox>("connectOption");
      // Looks up the value stored with the item, not its position; a missing box and an unknown
      // value both give -1.
      const int i = c ? c->findData(w[5].toInt()) : -1;
      if (i < 0) {
        Fail(2, "connect option " + w[5]);
        return false;
      }
      c->setCurrentIndex(i);
    }
    Click("loginButton");
  } else if (cmd == "select" && w.size() == 2) {
    window_->OpenPage("login");
    auto* list = Widget<QListWidget>("phoneList");
    bool ok = false;
    const int n = w[1].toInt(&ok);
    // Script lines count from 1 and list rows from 0, so "select 1" picks row 0.
    if (!list || !ok || n < 1 || n > list->count()) {
      Fail(1, "no line " + w[1]);
      return false;
    }
    list->setCurrentRow(n - 1);
    Click("usePhoneButton");
  } else if (cmd == "dial" && w.size() == 2) {
    window_->OpenPage("call");
    Fill("dialNumber", QString());
    // Typed on the dial pad where it has the key, else into the field.
    for (QChar ch : w[1]) {
      const QString key = ch == '*'   ? "keyStar"
                          : ch == '#' ? "keyHash"
                                      : QStringLiteral("key") + ch;
      if (auto* b = window_->findChild<QAbstractButton*>(key))
        b->click();
      else if (auto* e = window_->findChild<QLineEdit*>("dialNumber"))
        e->insert(ch);
    }
    Click("callButton");
  } else if (cmd == "sms" && w.size() >= 3) {
    window_->OpenPage("sms");
    // Recipients left from an earlier sms line would otherwise get this text too.
    if (auto* list = Widget<QListWidget>("smsRecipients")) list->clear();
    for (const QString& n : w[1].split(',', Qt::SkipEmptyParts)) {
      Fill("smsRecipient", n);
      Click("smsRecipientAdd");
    }
    Fill("smsText", rest(2));
    Click("smsSend");
  } else if (cmd == "open" && w.size() == 2) {
    if (!window_->OpenPage(w[1])) {
      Fail(2, "no page " + w[1] + " (" + MainWindow::PageNames().join('|') + ")");
      return false;
    }
  } else if (cmd == "click" && w.size() == 2) {
    Click(w[1]);
  } else if (cmd == "fill" && w.size() >= 2) {
    Fill(w[1], rest(2));
  } else if (cmd == "wait" && (w.size() == 2 || w.size() == 3)) {
    bool ok = true;
    const double seconds = w.size() == 3 ? w[2].toDouble(&ok) : kDefaultWaitSeconds;
    // The default time passes this check, so the branch that reads w[2] is reached only when the
    // line has a third word.
    if (!ok || seconds < 0 || seconds > kMaxWaitSeconds) {
      Fail(2, "bad wait time " + w[2]);
      return false;
    }
    // An event that has already arrived answers the wait at once: *waits stays false and Next
    // carries on.
    if (Claim(w[1])) return true;
    waitingFor_ = w[1];
    // 0.5 becomes 500 ms; the cap of 600 s gives 600000, well within an int.
    waitTimer_.start(static_cast<int>(seconds * 1000));
    *waits = true;
  } else if (cmd == "resize" && w.size() == 3) {
    bool okW = false, okH = false;
    const int width = w[1].toInt(&okW), height = w[2].toInt(&okH);
    if (!okW || !okH || width < 1 || height < 1) {
      Fail(2, "bad size " + w[1] + " " + w[2]);
      return false;
    }
    window_->resize(width, height);
  } else if (cmd == "screenshot" && w.size() >= 2) {
    const QString file = rest(1);
    // Saving does not create missing folders, so the path is made first.
    QDir().mkpath(QFileInfo(file).absolutePath());
    if (!window_->grab().save(file)) {
      Fail(1, "cannot write " + file);
      return false;
    }
  } else if (cmd == "quit" && w.size() == 1) {
    done_ = true;
    emit finished(status_);
    return false;
  } else {
    Fail(2, "bad line: " + line);
    return false;
  }
  // Fill and Click return nothing; done_ shows whether one of them failed and ended the script.
  return !done_;
}

}  // namespace deskphone
