// The registrar window on the offscreen platform: its texts and layout, the
// order and shape of the registration commands (through a recording tool),
// when it closes, and registration with the real tool into a private class
// registry. Writes a screenshot for a person to look at.
#include <signal.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "platform/com/class_registry.h"
#include "registrar/form2.h"

namespace {

namespace fs = std::filesystem;
using pelmark::RegistrarSettings;
using pelmark::TForm2;

// The window's fixed texts, as UTF-8 bytes.
const QByteArray kLines[] = {
    "PC \xed\x8f\xb0\xec\x9d\x84 \xec\x82\xac\xec\x9a\xa9\xed\x95\x98\xea\xb8\xb0 "
    "\xec\x9c\x84\xed\x95\xb4\xec\x84\x9c  Engine ( DLL ) \xec\x9d\x84 "
    "\xeb\x93\xb1\xeb\xa1\x9d\xed\x95\xa9\xeb\x8b\x88\xeb\x8b\xa4.",
    "===================================",
    "1.Vonaril.dll ( Pc Phone \xea\xb8\xb0\xeb\xb3\xb8\xed\x98\x95) "
    "\xeb\x93\xb1\xeb\xa1\x9d\xed\x95\xa9\xeb\x8b\x88\xeb\x8b\xa4",
    "2.Lumetra.dll ( \xed\x9a\x8c\xec\x84\xa0\xec\xb2\xad\xec\x95\xbd Open API ) "
    "\xeb\x93\xb1\xeb\xa1\x9d\xed\x95\xa9\xeb\x8b\x88\xeb\x8b\xa4",
};
const QByteArray kClose = "\xeb\x8b\xab\xea\xb8\xb0";  // 닫기

constexpr int kDeadlineMs = 20000;

QStringList MemoLines(TForm2& form) {
  return form.findChild<QPlainTextEdit*>("Memo1")->toPlainText().split('\n');
}

RegistrarSettings Settings(const QString& folder, const QString& wow64, const QString& system) {
  return {folder.toStdString(), wow64.toStdString(), system.toStdString()};
}

bool Alive(pid_t pid) { return pid > 0 && kill(pid, 0) == 0; }

QStringList ReadLines(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QStringList out = QString::fromUtf8(f.readAll()).split('\n');
  if (!out.isEmpty() && out.back().isEmpty()) out.removeLast();
  return out;
}

}  // namespace

class Form2Test : public QObject {
  Q_OBJECT

 private:
  QString Install(const QString& rel) { return app_ + "/" + rel; }
  void PlaceStub(const QString& rel) {
    QDir().mkpath(QFileInfo(Install(rel)).path());
    QVERIFY(QFile::link(PELMARK_STUB_TOOL, Install(rel)));
  }
  // The tool's record of one run: working folder, tool, arguments.
  QString Run(const QString& tool, const char* module) {
    return app_ + "\t" + tool + "\t/s\t" + app_ + "/" + module;
  }
  // Waits for every command to end and for Timer1's first tick.
  void WaitUntilSettled(TForm2& form, QSignalSpy& ticks) {
    QTRY_VERIFY_WITH_TIMEOUT(form.RegistrationsDone() && ticks.count() >= 1, kDeadlineMs);
  }

  QTemporaryDir root_;
  QString app_;  // the installation: Pelmark's folder
  QString log_;

 private slots:
  void init() {
    QVERIFY(root_.isValid());
    app_ = root_.filePath(QString("app_%1").arg(QTest::currentTestFunction()));
    QVERIFY(QDir().mkpath(app_));
    log_ = app_ + ".log";
    qputenv("PELMARK_STUB_LOG", log_.toLocal8Bit());
    qunsetenv("PELMARK_STUB_FAIL");
    // Started from a folder that holds no modules.
    const QString elsewhere = root_.filePath("elsewhere");
    QVERIFY(QDir().mkpath(elsewhere));
    QVERIFY(QDir::setCurrent(elsewhere));
  }

  void showsItsTextsRunsTheFourCommandsInOrderAndCloses() {
    PlaceStub("wow/regsvr32");
    PlaceStub("regsvr32");
    TForm2 form(Settings(app_, Install("wow/regsvr32"), Install("regsvr32")));
    auto* timer = form.findChild<QTimer*>("Timer1");
    QVERIFY(timer);
    QSignalSpy ticks(timer, &QTimer::timeout);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QCOMPARE(form.windowTitle(), QString("Norumi"));
    QCOMPARE(form.size(), QSize(325, 125));
    QCOMPARE(form.font().family(), QString("Tahoma"));
    QCOMPARE(form.font().pixelSize(), 11);
    QVERIFY(!(form.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    auto* panel = form.findChild<QLabel*>("pnl1");
    QVERIFY(panel);
    QCOMPARE(panel->text(), QString("PC Phone Dll Register"));
    QCOMPARE(panel->geometry(), QRect(0, 0, 325, 41));
    struct Button {
      const char* name;
      QByteArray caption;
      bool visible;
    };
    for (const Button& b : {Button{"btn1", "64bit", false}, Button{"btn2", "32bit", false},
                            Button{"Button1", kClose, true}}) {
      auto* w = form.findChild<QPushButton*>(b.name);
      QVERIFY2(w && w->parent() == panel, b.name);
      QCOMPARE(w->text().toUtf8(), b.caption);
      QCOMPARE(w->isVisible(), b.visible);
    }
    auto* close = form.findChild<QPushButton*>("Button1");
    QCOMPARE(close->geometry().right(), 325 - 8 - 1);  // anchored to the right edge
    QCOMPARE(form.findChild<QPlainTextEdit*>("Memo1")->geometry(), QRect(0, 41, 325, 84));
    QCOMPARE(timer->interval(), 1000);
    QStringList memo = MemoLines(form);
    QVERIFY(memo.size() >= 4);
    for (int i = 0; i < 4; ++i) QCOMPARE(memo[i].toUtf8(), kLines[i]);

    // It closes by itself, and never before the second has passed.
    QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), kDeadlineMs);
    QCOMPARE(ticks.count(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(form.RegistrationsDone(), kDeadlineMs);

    // One after another, 32-bit tool of a 64-bit system first, each module by
    // its absolute path, run in the program's folder.
    QCOMPARE(ReadLines(log_), QStringList({Run(Install("wow/regsvr32"), "Lumetra.dll"),
                                           Run(Install("wow/regsvr32"), "Vonaril.dll"),
                                           Run(Install("regsvr32"), "Lumetra.dll"),
                                           Run(Install("regsvr32"), "Vonaril.dll")}));
    memo = MemoLines(form);
    QCOMPARE(memo.size(), 8);
    const QString done = QString::fromUtf8(" 등록 완료");
    QCOMPARE(memo[4], "Lumetra.dll" + done + " (" + Install("wow/regsvr32") + ")");
    QCOMPARE(memo[7], "Vonaril.dll" + done + " (" + Install("regsvr32") + ")");
  }

  // The 32-bit tool of a 64-bit system does not exist here: its two commands
  // do not start, which is no failure, and the window closes as usual.
  void missingToolLocationsDoNotKeepTheWindowOpen() {
    PlaceStub("regsvr32");
    struct Case {
      const char* what;
      QString wow64;
    };
    for (const Case& c :
         {Case{"no location", ""}, Case{"no such file", Install("none/regsvr32")}}) {
      QFile::remove(log_);
      TForm2 form(Settings(app_, c.wow64, Install("regsvr32")));
      form.show();
      QTRY_VERIFY2_WITH_TIMEOUT(!form.isVisible(), c.what, kDeadlineMs);
      QCOMPARE(ReadLines(log_), QStringList({Run(Install("regsvr32"), "Lumetra.dll"),
                                             Run(Install("regsvr32"), "Vonaril.dll")}));
      const QStringList memo = MemoLines(form);
      QCOMPARE(memo.size(), 8);
      const QString skipped = QString::fromUtf8("건너뜀");
      QVERIFY2(memo[4].startsWith("Lumetra.dll " + skipped), qPrintable(memo[4]));
      QVERIFY2(memo[5].startsWith("Vonaril.dll " + skipped), qPrintable(memo[5]));
    }
  }

  void aFailedRegistrationKeepsTheWindowOpenUntilClosed() {
    PlaceStub("regsvr32");
    qputenv("PELMARK_STUB_FAIL", "Vonaril");
    TForm2 form(Settings(app_, "", Install("regsvr32")));
    QSignalSpy ticks(form.findChild<QTimer*>("Timer1"), &QTimer::timeout);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    WaitUntilSettled(form, ticks);
    QCoreApplication::processEvents();
    QVERIFY(form.isVisible());
    const QStringList memo = MemoLines(form);
    QCOMPARE(memo.size(), 8);
    QCOMPARE(memo[7], "Vonaril.dll " + QString::fromUtf8("등록 실패: 종료 코드 5") + " (" +
                          Install("regsvr32") + ")");
    // The outcomes do not push the explanation out of the small window.
    auto* scroll = form.findChild<QPlainTextEdit*>("Memo1")->verticalScrollBar();
    QVERIFY(scroll->maximum() > 0);
    QCOMPARE(scroll->value(), 0);

    // A Korean font must be there, or the screenshot shows empty boxes.
    QVERIFY(!QFontDatabase::families(QFontDatabase::Korean).isEmpty());
    // The picture shows the four lines of text; the outcomes are below them.
    QVERIFY(form.grab().save(PELMARK_SCREENSHOT));
    qInfo("screenshot: %s", PELMARK_SCREENSHOT);

    QTest::mouseClick(form.findChild<QPushButton*>("Button1"), Qt::LeftButton);
    QVERIFY(!form.isVisible());
  }

  // Registration the window started is not lost when the user closes it
  // at once: the commands still queued run before the window is gone.
  void closingEarlyStillRunsTheQueuedCommands() {
    PlaceStub("regsvr32");
    {
      TForm2 form(Settings(app_, Install("regsvr32"), Install("regsvr32")));
      form.show();
      QTest::mouseClick(form.findChild<QPushButton*>("Button1"), Qt::LeftButton);
      QVERIFY(!form.isVisible());
    }
    QCOMPARE(ReadLines(log_).size(), 4);
  }

  // Every command skipped (no tool, a tool that may not be executed): nothing
  // was registered, which is a failure; the reason is given in Korean.
  void nothingRegisteredKeepsTheWindowOpen() {
    QFile tool(Install("regsvr32"));
    QVERIFY(tool.open(QIODevice::WriteOnly));
    tool.write("#!/bin/sh\n");
    tool.close();
    QVERIFY(QFile::setPermissions(Install("regsvr32"), QFile::ReadOwner | QFile::WriteOwner));
    TForm2 form(Settings(app_, "", Install("regsvr32")));
    QSignalSpy ticks(form.findChild<QTimer*>("Timer1"), &QTimer::timeout);
    form.show();
    WaitUntilSettled(form, ticks);
    QCoreApplication::processEvents();
    QVERIFY(form.isVisible());
    const QStringList memo = MemoLines(form);
    QCOMPARE(memo.size(), 9);
    QVERIFY2(memo[6].contains(QString::fromUtf8("실행 권한이 없습니다")), qPrintable(memo[6]));
    QCOMPARE(memo[8], QString::fromUtf8("등록 실패: 등록된 모듈이 없습니다"));
  }

  // Closed while a tool hangs: the wait is bounded for all commands together,
  // the tool's whole process group is ended, and nothing more is started.
  void closingWhileAToolHangsEndsItsProcessGroup() {
    PlaceStub("regsvr32");
    const QString pid_file = app_ + ".helper";
    qputenv("PELMARK_STUB_LINGER", pid_file.toLocal8Bit());
    {
      RegistrarSettings s = Settings(app_, Install("regsvr32"), Install("regsvr32"));
      s.closeWaitMs = 300;
      TForm2 form(s);
      form.show();
      QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pid_file) && QFile(pid_file).size() > 0, kDeadlineMs);
      QTest::mouseClick(form.findChild<QPushButton*>("Button1"), Qt::LeftButton);
    }
    qunsetenv("PELMARK_STUB_LINGER");
    QFile f(pid_file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const pid_t helper = static_cast<pid_t>(f.readAll().trimmed().toInt());
    QVERIFY(helper > 0);
    QTRY_VERIFY_WITH_TIMEOUT(!Alive(helper), kDeadlineMs);
    QCOMPARE(ReadLines(log_).size(), 1);
  }

  void registersBothModulesWithTheRealTool() {
    const QString registry = root_.filePath("classes.reg");
    qputenv("ZAV_CLASS_REGISTRY", registry.toLocal8Bit());
    QVERIFY(QFile::link(PELMARK_VONARIL, Install("libVonaril.so")));
    QVERIFY(QFile::link(PELMARK_LUMETRA, Install("libLumetra.so")));
    {
      TForm2 form(Settings(app_, "", PELMARK_REGSVR32));
      form.show();
      QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), kDeadlineMs);
      QTRY_VERIFY_WITH_TIMEOUT(form.RegistrationsDone(), kDeadlineMs);
    }
    qunsetenv("ZAV_CLASS_REGISTRY");
    const auto reg = plat::com::Registry::Load(registry.toStdString());
    for (const char* progId : {"Vonaril.Vonaril", "Lumetra.Subscription"}) {
      const auto clsid = reg.GetValue(std::string(progId) + "\\CLSID");
      QVERIFY2(clsid, progId);
      const auto server = reg.GetValue("CLSID\\" + *clsid + "\\InprocServer32");
      QVERIFY2(server, progId);
      QVERIFY2(fs::exists(*server), server->c_str());
    }
  }
};

QTEST_MAIN(Form2Test)
#include "form2_qtest.moc"
