/*
 * Drives the real window offscreen against a local file server and checks what a person would see
 * and what the run left on disk. WatchedWindow records the label after each text, while QTimer
 * callbacks act as the person: they sample the bar, answer message boxes and close the window.
 * Those callbacks fire from the events the run handles while it blocks this thread, so they also
 * show that the window stays responsive. The tests set their server faults and timers first, call
 * Start, and wait for the finished callback before they look at the results.
 */
#include "updater/main_window.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "platform/ui/process_list.h"
#include "updater/fixtures/run_fixture.h"

// Fontconfig keeps a cache of its own that it never frees; it is not built
// with the sanitizers.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace tidewell::testing {
namespace {

// Bytes that do not compress, so that the zipped copy is as large.
std::string Noise(size_t n) {
  std::string s(n, '\0');
  std::uint32_t x = 12345;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    // The top byte is taken because the low bits of such a generator repeat after a short period,
    // which a compressor could use. The fixed seed gives the same bytes on each run.
    c = static_cast<char>(x >> 24);
  }
  return s;
}

QApplication& App() {
  static int argc = 1;
  static char name[] = "main_window_test";
  static char* argv[] = {name, nullptr};
  // Must come before the QApplication is made, which reads it to choose its platform; with
  // offscreen no display is needed.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // One application serves all the tests, made on the first call and not deleted. QApplication
  // keeps references to argc and argv, which is why they are static as well.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

struct LabelState {
  QString text;
  QColor color;
  bool bold;
};

// The window, noting the label as every text leaves it.
class WatchedWindow : public TfrmMain {
 public:
  using TfrmMain::TfrmMain;
  void ShowLog(const std::string& t) override {
    // The base call comes first, so that Note sees the text, colour and font as ShowText left
    // them.
    TfrmMain::ShowLog(t);
    Note();
  }
  void ShowError(const std::string& t) override {
    TfrmMain::ShowError(t);
    Note();
  }
  std::vector<LabelState> labels;

 private:
  void Note() {
    labels.push_back(
        {lbl_msg()->text(), lbl_msg()->palette().color(QPalette::WindowText), DrawnBold()});
  }
  // Whether the label as drawn is bold: it must carry clearly more ink than
  // the same text drawn in the regular weight of its font.
  bool DrawnBold() {
    // Counts the dark pixels of the label as it is painted. Red text counts as well as black:
    // qGray of pure red is 87, below the threshold of 160.
    auto ink = [this] {
      const QImage img = lbl_msg()->grab().toImage();
      int n = 0;
      for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += qGray(img.pixel(x, y)) < 160;
      return n;
    };
    const int drawn = ink();
    const QFont font = lbl_msg()->font();
    QFont regular = font;
    regular.setBold(false);
    lbl_msg()->setFont(regular);
    const int thin = ink();
    // The label's own font is put back, or the measurement itself would leave the window with a
    // thin label.
    lbl_msg()->setFont(font);
    // Bold needs more than 1.2 times the ink of regular, in whole numbers: against 500 thin
    // pixels, 600 is not enough and 601 is.
    return drawn * 10 > thin * 12;
  }
};

class MainWindowTest : public RunFixture {};

TEST_F(MainWindowTest, OneRunShowsItsTextsInColourAndFollowsTheTransfer) {
  App();
  AddRelease("big.dll", std::string(400 * 1024, 'B'), 1700000000);
  AddRelease("Config/note.txt", "note", 1700000000);
  Sign();
  peer->SetFault("/NewDown/UnZiped/big.dll", sim::FileFault::kSlow);
  // The spoiled zipped copy makes the run turn to the plain one, whose slow transfer gives the
  // sampler time to see the bar part-way.
  peer->SetFault("/NewDown/Ziped/big.dll.zip", sim::FileFault::kTampered);

  // The delay of 10 ms replaces the default of 3000 to keep the test short. The checks up to the
  // font size describe the window before Start.
  WatchedWindow window(exe, settings, never_fetch, Answers::kAsk, 10);
  EXPECT_EQ(window.windowTitle(), QString::fromUtf8("Norumi 자동업데이트 v.2.1.0"));
  EXPECT_EQ(window.size(), QSize(414, 169));
  EXPECT_EQ(window.lbl_msg()->text(), QString::fromUtf8("프로그램 준비중.."));
  EXPECT_EQ(window.ProgressBar()->value(), 35);
  EXPECT_EQ(window.ProgressBar()->geometry(), QRect(8, 30, 399, 25));
  EXPECT_TRUE(window.lbl_msg()->font().bold());
  EXPECT_EQ(window.lbl_msg()->font().pixelSize(), 15);

  // Samples taken by the window's own event loop while the run blocks it.
  struct Sample {
    int value, maximum;
  };
  std::vector<Sample> samples;
  const QString shots = QString(QT_TESTCASE_BUILDDIR) + "/screenshots";
  QDir().mkpath(shots);
  const QString shot = shots + "/tidewell-window.png";
  bool saved = false;
  QTimer sampler;
  sampler.setInterval(15);
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    const int v = window.ProgressBar()->value(), m = window.ProgressBar()->maximum();
    samples.push_back({v, m});
    // A maximum above 100000 leaves out the small transfers and the bar's first range of 100. For
    // 409600 bytes the picture is taken between 136533 and 273066, so it shows a bar clearly under
    // way.
    if (!saved && m > 100000 && v > m / 3 && v < m * 2 / 3) {
      saved = window.grab().save(shot, "PNG");
    }
  });
  sampler.start();

  bool finished = false;
  int code = -1;
  window.SetOnFinished([&](int c) {
    finished = true;
    code = c;
  });
  window.Start();
  // Start returns before the run begins, which waits for the timer, so the window is already up
  // here.
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, 60000));
  sampler.stop();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Installed("big.dll"), std::string(400 * 1024, 'B'));
  EXPECT_TRUE(HostStarted());

  const QColor black(Qt::black), red(Qt::red);
  // Text and colour must match in the same entry; the right words in the wrong colour do not
  // count.
  auto has = [&](const char* utf8, const QColor& c) {
    for (const auto& l : window.labels) {
      if (l.text == QString::fromUtf8(utf8) && l.color == c) return true;
    }
    return false;
  };
  EXPECT_TRUE(has("big.dll 를 다운로드 중 입니다.", black));
  EXPECT_TRUE(has("big.dll 는 유효한 파일이 아닙니다.", red));
  EXPECT_TRUE(has("압축되지 않은big.dll 를 시도합니다.", black));
  EXPECT_TRUE(has("note.txt 를 적용 중 입니다.", black));
  // Checked for each text, because a font change from the platform may arrive between any two of
  // them.
  for (const auto& l : window.labels) EXPECT_TRUE(l.bold) << l.text.toStdString();

  // The bar followed the slow plain transfer: its maximum was the file's size
  // and the window sampled it part-way.
  bool part_way = false;
  // The maximum equals the size in bytes, since 409600 fits an int and the bar's scale stays 0.
  // The zipped copy of one repeated letter is far smaller, so its transfer cannot meet this
  // condition.
  for (const auto& s : samples)
    part_way |= s.maximum == 400 * 1024 && s.value > 0 && s.value < s.maximum;
  EXPECT_TRUE(part_way);
  EXPECT_TRUE(saved);
  std::cout << "screenshot of the window during the run: " << shot.toStdString() << std::endl;
}

// Answers the next message box once it is up, noting what it showed.
struct BoxSeen {
  QString caption, text;
  QMessageBox::StandardButtons buttons;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  bool seen = false;
  QStringList button_texts;  // in the order of the standard buttons' values
};

// exec() blocks the caller, so the answer has to come from a timer that the box's own event loop
// serves. The timer is started before the box appears and looks again every 10 ms. seen is held by
// reference and must live until the box is answered, and answer must be a button the box has,
// since button() gives null otherwise.
void AnswerNextBox(BoxSeen& seen, QMessageBox::StandardButton answer) {
  auto* poll = new QTimer;
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, [poll, &seen, answer] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    // Everything is copied before the click, because the box is a local of the function that shows
    // it and goes away once exec() returns.
    seen = {box->windowTitle(), box->text(), box->standardButtons(), box->icon(), true, {}};
    for (auto b : {QMessageBox::Ok, QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel}) {
      if (box->button(b) != nullptr) seen.button_texts << box->button(b)->text();
    }
    box->button(answer)->click();
    poll->stop();
    poll->deleteLater();
  });
  poll->start();
}

TEST_F(MainWindowTest, TheTwoQuestionsAreMessageBoxesWithTheirButtons) {
  App();
  AddRelease("gone.dll", "new", 1700000000);
  Sign();
  peer->SetFault("/NewDown/Ziped/gone.dll.zip", sim::FileFault::kNotFound);
  // With both the zipped and the plain copy missing, the file cannot be updated and the run ends
  // in the question about the old version.
  peer->SetFault("/NewDown/UnZiped/gone.dll", sim::FileFault::kNotFound);
  struct Case {
    QMessageBox::StandardButton answer;
    bool host_started;
  } cases[] = {{QMessageBox::No, false}};  // Yes and the log: update_run_test
  for (const auto& c : cases) {
    std::filesystem::remove(exe + "/host-started.txt");
    BoxSeen seen;
    WatchedWindow window(exe, settings, never_fetch, Answers::kAsk, 10);
    bool finished = false;
    window.SetOnFinished([&](int) { finished = true; });
    window.Start();
    AnswerNextBox(seen, c.answer);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 60000));
    EXPECT_TRUE(seen.seen);
    EXPECT_EQ(seen.caption, QString::fromUtf8("확인"));
    // The line break is a bare newline here: AskRunOldVersion replaces the text's CR LF before
    // showing it.
    EXPECT_EQ(seen.text, QString::fromUtf8("하나 이상의 파일의 업데이트에 실패하였습니다\n"
                                           "기존의 버전으로 실행하시겠습니까?"));
    EXPECT_EQ(seen.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(seen.button_texts,
              QStringList({QString::fromUtf8("예"), QString::fromUtf8("아니요")}));
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
    EXPECT_EQ(window.run().HostStartResult() == 0, c.host_started);
  }

  // A running host program: OK or Cancel before anything else happens.
  std::filesystem::copy_file("/bin/sleep", exe + "/" + host,
                             std::filesystem::copy_options::overwrite_existing);
  const pid_t running = fork();
  if (running == 0) {
    execl((exe + "/" + host).c_str(), host.c_str(), "60", static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit leaves without running the exit handlers the child
    // inherited from the test program.
    _exit(127);
  }
  bool up = false;
  // Until execl has taken effect the child is listed under the test program's name, so the test
  // waits for the host's name to appear under this pid.
  for (int i = 0; i < 2000 && !up; ++i) {
    for (const auto& p : plat::ui::SnapshotProcesses())
      up |= p.pid == running && p.exe_name == host;
    if (!up) QTest::qWait(1);
  }
  ASSERT_TRUE(up);
  // Clears what the earlier case asked for, so that the empty list below speaks for this window
  // alone.
  peer->ClearRequests();
  BoxSeen seen;
  WatchedWindow window(exe, settings, never_fetch, Answers::kAsk, 10);
  bool finished = false;
  window.SetOnFinished([&](int) { finished = true; });
  // Has to be set up before Start, which does not return until the question is answered.
  AnswerNextBox(seen, QMessageBox::Cancel);
  window.Start();  // the question comes from inside Start
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 10000));
  EXPECT_EQ(seen.caption, QString::fromUtf8("Norumi"));
  EXPECT_EQ(seen.text, QString::fromUtf8(" Norumi이 실행중입니다. 재실행 하시겠습니까?"));
  EXPECT_EQ(seen.buttons, QMessageBox::Ok | QMessageBox::Cancel);
  EXPECT_EQ(seen.button_texts, QStringList({QString::fromUtf8("확인"), QString::fromUtf8("취소")}));
  EXPECT_FALSE(window.isVisible());
  EXPECT_TRUE(peer->Requests().empty());
  EXPECT_EQ(0, kill(running, 0));  // Cancel leaves it running
  kill(running, SIGKILL);
  // Collects the killed child, so that no zombie stays behind under the host's name.
  waitpid(running, nullptr, 0);
}

TEST_F(MainWindowTest, ClosingTheWindowStopsUpdatingAndStartsTheHostAsItIs) {
  App();
  // Noise keeps the zipped copy about as large as the file, so its trickling transfer lasts long
  // enough to be interrupted.
  AddRelease("first.dll", Noise(300 * 1024), 1700000000);
  AddRelease("second.dll", "second", 1700000000);
  Sign();
  // The first file trickles in; the person closes the window meanwhile.
  peer->SetFault("/NewDown/Ziped/first.dll.zip", sim::FileFault::kTrickle);
  peer->SetFault("/NewDown/UnZiped/first.dll", sim::FileFault::kTrickle);
  const struct {
    const char* name;
    // The second case waits as long as the test's own limit of 60000 ms, so it ends in time only
    // if the close itself sets the run going.
    int update_delay_ms;
  } cases[] = {{"during a transfer", 10}, {"before the run began", 60000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(exe + "/host-started.txt");
    peer->ClearRequests();
    WatchedWindow window(exe, settings, never_fetch, Answers::kAsk, c.update_delay_ms);
    bool finished = false;
    window.SetOnFinished([&](int) { finished = true; });
    window.Start();
    ASSERT_TRUE(window.isVisible());
    // The close comes through the window's messages, as a person's would:
    // during the run, from inside the run's own message handling.
    bool hidden_at_once = false;
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
      // In the first case the close is held back until the server has seen the request, which puts
      // it inside the transfer.
      if (c.update_delay_ms == 10 && peer->CountRequests("/NewDown/Ziped/first.dll.zip") == 0) {
        return;
      }
      closer.stop();
      window.close();
      // Read directly after close(), while the run may still be on the stack: the window must not
      // wait for the transfer to end.
      hidden_at_once = !window.isVisible();
    });
    closer.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 60000));
    EXPECT_TRUE(hidden_at_once);
    EXPECT_TRUE(HostStarted());
    EXPECT_FALSE(Exists(exe + "/first.dll"));
    EXPECT_FALSE(Exists(exe + "/second.dll"));
    // The missing file alone could also mean a failed download; the request count shows that the
    // second file was not even asked for.
    EXPECT_EQ(peer->CountRequests("/NewDown/Ziped/second.dll.zip"), 0u);
    EXPECT_EQ(LogLines().back(), "Warning//update_stopped:_the_window_was_closed");
  }
}

TEST_F(MainWindowTest, EachQuestionIsPicturedBesideTheWindowsScreenshot) {
  App();
  AddRelease("gone.dll", "new", 1700000000);
  Sign();
  peer->SetFault("/NewDown/Ziped/gone.dll.zip", sim::FileFault::kNotFound);
  peer->SetFault("/NewDown/UnZiped/gone.dll", sim::FileFault::kNotFound);
  const QString shots = QString(QT_TESTCASE_BUILDDIR) + "/screenshots";
  QDir().mkpath(shots);
  // A picture left by an earlier run would let the test pass without a new one being made.
  QFile::remove(shots + "/tidewell-failed-failure-question.png");
  // The fixed No answers without a click, so no AnswerNextBox is needed; the box is still shown
  // briefly for its picture.
  WatchedWindow window(exe, settings, never_fetch, Answers::kNo, 10);
  window.SetScreenshotPath((shots + "/tidewell-failed.png").toStdString());
  bool finished = false;
  window.SetOnFinished([&](int) { finished = true; });
  window.Start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 60000));
  QImage box(shots + "/tidewell-failed-failure-question.png");
  // QImage is null when the file is missing or is not a readable picture.
  ASSERT_FALSE(box.isNull());
  EXPECT_GT(box.width(), 100);
  EXPECT_FALSE(HostStarted());
  std::cout << "screenshot of the question: "
            << (shots + "/tidewell-failed-failure-question.png").toStdString() << std::endl;
}

}  // namespace
}  // namespace tidewell::testing
