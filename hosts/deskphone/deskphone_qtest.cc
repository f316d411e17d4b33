// deskphone against the gateway stand-in on this process's loopback address:
// the component is registered in a private class registry and created by its
// ProgID, exactly as the program does; the tests press the window's buttons
// and read what the window shows.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "hosts/deskphone/main_window.h"
#include "hosts/deskphone/phone_object.h"
#include "hosts/deskphone/queue_bridge.h"
#include "hosts/deskphone/script_runner.h"
#include "platform/base/codepage.h"
#include "platform/com/com.h"
#include "platform/com/module.h"
#include "protocol/codes.h"
#include "sim/gateway/calls_behaviour.h"
#include "sim/gateway/gateway_peer.h"
#include "sim/gateway/wire.h"
#include "sim/web/loopback.h"

// Presses the widgets of a real MainWindow, on the real component, against a gateway simulated in
// this process. What can be set up only once (environment, private bus, apartment, class
// registration, queue bridge) is done before the first test; each test then gets a fresh gateway,
// settings file, phone object and window. Tests find widgets by object name and act on them, then
// poll while the event loop delivers the component's events. They check both what the window shows
// and which packets the gateway recorded.
extern char** environ;

using namespace deskphone;
using namespace vonaril;

// fontconfig keeps its cache for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {
// An upper bound, not a delay: the polling macros go on as soon as their condition holds, so a
// generous value costs time only when a test fails.
constexpr int kWaitMs = 10000;
constexpr char kPartner[] = "LP01";
constexpr char kPartnerPw[] = "partner-pw7";
constexpr char kUser[] = "alice";
constexpr char kUserPw[] = "alice-pw1";
constexpr char kLine[] = "07011110001";
}  // namespace

// The desktop's notification service, as far as deskphone speaks to it.
class FakeNotifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  QStringList notices;  // "summary|body"
 public slots:
  // Qt derives the D-Bus signature from these parameter types, so they have to stay as the
  // notification interface defines them, unused ones included.
  uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
              const QStringList&, const QVariantMap&, int) {
    notices << summary + "|" + body;
    // The count after adding serves as the notice's id: 1 for the first, and never 0.
    return static_cast<uint>(notices.size());
  }
};

// QtTest runs the private slots: the four named for setup and cleanup at their fixed points, each
// other one as a test between init() and cleanup(). Helpers belong in the plain private section,
// which it does not run.
class DeskphoneTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();
  void cleanupTestCase();

  void signInShowsLinesAndRemembersNoPassword();
  void dialledCallReachesTheGatewayAndIncomingCallIsAnnounced();
  void smsCounterCountsTwoSegmentsAndSendsThem();
  void voiceBoxMessageIsSavedAsWav();
  void configurationChangeIsWrittenBack();
  void lostConnectionIsShownAndRelogged();
  void scriptDrivesTheWidgetsAndFailsOnAMissedWait();
  void noticeGoesToTheDesktopServiceWhileOneRuns();

 private:
  template <class W>
  W* Find(const char* name) {
    W* w = window_->findChild<W*>(name);
    // Ends the whole test program, so callers can use the result without a null check. A renamed
    // widget shows up here.
    if (!w) qFatal("no widget %s", name);
    return w;
  }
  // QAbstractButton::click() does nothing on a disabled button, so such a press shows only as a
  // later check that fails.
  void Click(const char* name) { Find<QAbstractButton>(name)->click(); }
  void Fill(const char* name, const QString& text) { Find<QLineEdit>(name)->setText(text); }
  QString Label(const char* name) { return Find<QLabel>(name)->text(); }
  // Looks through everything the gateway has recorded in this test, so a packet from an earlier
  // step matches as well. Without a tag the op alone decides; with one, a packet of that op must
  // carry the tag with exactly this value. To prove that a step sent nothing new, compare
  // PacketCount() before and after it.
  bool SawPacket(int op, int tag = -1, const std::string& value = {}) const {
    for (const sim::ReceivedPacket& p : peer_->Packets())
      if (p.op == op) {
        if (tag < 0) return true;
        const std::string* v = sim::FindTag(p.tags, tag);
        if (v && *v == value) return true;
      }
    return false;
  }
  int PacketCount(int op) const {
    int n = 0;
    for (const sim::ReceivedPacket& p : peer_->Packets()) n += p.op == op;
    return n;
  }
  void SignIn(bool autoRelogin = false);
  void SignInAndUseLine(bool autoRelogin = false);

  // Shared by all tests of the run. init() rewrites the ini files in it, but files saved by a test
  // stay.
  QTemporaryDir dir_;
  // A private session bus, when dbus-daemon is there. Started with
  // posix_spawn, which the thread sanitizer follows (QProcess's clone it
  // does not).
  QString StartBus();
  // Stays at or returns to -1 when no daemon was started.
  pid_t busPid_ = -1;
  // Empty when there is no private bus; the notification test then skips itself.
  QString busAddress_;
  // Made by init() in the order gateway, settings, phone, window and dropped by cleanup() in
  // reverse, since the window holds plain pointers to the phone and the settings. Only the bridge
  // lasts the whole run.
  std::unique_ptr<sim::GatewayPeer> peer_;
  std::unique_ptr<QueueBridge> bridge_;
  std::unique_ptr<PhoneObject> phone_;
  std::unique_ptr<QSettings> settings_;
  std::unique_ptr<MainWindow> window_;
};

void DeskphoneTest::initTestCase() {
  QVERIFY(dir_.isValid());
  for (const char* sub : {"exe", "tmp", "config", "voice"}) QDir(dir_.path()).mkpath(sub);
  // These variables are set before the component is loaded and before any settings are opened, so
  // that both work in the temporary folder and leave the person's own files alone.
  qputenv("ZAV_CLASS_REGISTRY", dir_.filePath("classes.reg").toLocal8Bit());
  qputenv("ZAV_EXE_DIR", dir_.filePath("exe").toLocal8Bit());
  qputenv("ZAV_TEMP_DIR", dir_.filePath("tmp").toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", dir_.filePath("config").toLocal8Bit());
  // Nothing in this process has used the session bus yet: the private one
  // started here is the one deskphone's notifier finds.
  busAddress_ = StartBus();
  if (!busAddress_.isEmpty()) qputenv("DBUS_SESSION_BUS_ADDRESS", busAddress_.toUtf8());
  // S_OK and not S_FALSE: the thread must not have had an apartment already.
  QCOMPARE(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  plat::com::Module m = plat::com::Module::Load(DESKPHONE_VONARIL);
  QVERIFY2(m.handle(), m.error().c_str());
  // Registers the class in the private registry named above; without it PhoneObject::Create()
  // could not find the ProgID.
  auto reg = reinterpret_cast<DllRegisterServerFn>(m.Symbol("DllRegisterServer"));
  QVERIFY(reg);
  QCOMPARE(reg(), S_OK);
  // Made after CoInitializeEx() and kept across the tests; cleanupTestCase() drops it before
  // CoUninitialize().
  bridge_ = std::make_unique<QueueBridge>();
  QVERIFY(bridge_->ok());
}

// Starts dbus-daemon with its stdout on a pipe and returns the address it prints as its first
// line. The result is empty when the pipe or the start fails or the daemon prints nothing in time,
// which callers take as "no bus".
QString DeskphoneTest::StartBus() {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both pipe ends close on exec; the copy made on stdout does not, so it is the only one the
  // daemon keeps.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>("--session"),
                  const_cast<char*>("--nofork"), const_cast<char*>("--print-address"), nullptr};
  const int rc = ::posix_spawnp(&busPid_, "dbus-daemon", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  QByteArray line;
  if (rc == 0) {
    pollfd p{out[0], POLLIN, 0};
    char c;
    // Stops at the newline because the daemon runs on with its stdout open, and reading to end of
    // file would never finish. The 5 second limit applies to each byte. One byte at a time,
    // nothing past the line is consumed.
    while (!line.endsWith('\n') && ::poll(&p, 1, 5000) == 1 && ::read(out[0], &c, 1) == 1)
      line += c;
  } else {
    // cleanupTestCase() signals only a positive pid; kill() with -1 would go to every process this
    // user may signal.
    busPid_ = -1;
  }
  ::close(out[0]);
  return QString::fromUtf8(line).trimmed();
}

void DeskphoneTest::cleanupTestCase() {
  // By now cleanup() has dropped the last window and phone, so the bridge is the last user of the
  // apartment on this side.
  bridge_.reset();
  if (busPid_ > 0) {
    ::kill(busPid_, SIGTERM);
    ::waitpid(busPid_, nullptr, 0);
  }
  CoFreeUnusedLibraries();
  CoUninitialize();
}

void DeskphoneTest::init() {
  // The gateway listens on address 3 of this process; the ini file below names address 4 as the
  // fallback, where this test starts nothing.
  const std::string address = sim::PerProcessLoopback(3);
  peer_ = std::make_unique<sim::GatewayPeer>(address);
  peer_->AddPartner({kPartner, kPartnerPw, "0001", "library partner"});
  sim::GatewayAccount a;
  a.id = kUser;
  a.password = kUserPw;
  a.entry_id = 4711;
  peer_->AddAccount(a);
  // SignIn() waits for exactly two list entries, and the tests count on 11 being row 0 and 12 row
  // 1; a change here has to be made there too.
  const std::pair<int, const char*> lines[] = {{11, kLine}, {12, "01022223333"}};
  for (const auto& [position, number] : lines) {
    sim::GatewayPhone p;
    p.position = position;
    p.phone = number;
    p.name = plat::Utf8ToAnsi(position == 11 ? "본사" : "휴대폰");  // as the gateway sends it
    p.price_code = 2;
    p.sms_cnt = 30;
    peer_->AddPhone(kUser, p);
  }
  // A gateway made silent talks again on the next connection.
  peer_->SetObserver([peer = peer_.get()](const sim::PeerTraffic& t) {
    // The first connection doesn't lift a silence, so one set in mid-test holds until the
    // component connects again.
    if (t.kind == sim::PeerTraffic::kOpened && t.connection >= 2)
      peer->SetSilence(sim::Silence::kNone);
  });
  // Partner, account, lines and observer are in place before the first connection can arrive.
  QVERIFY(peer_->Start());
  QFile ini(dir_.filePath("exe/Vonaril.ini"));
  QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ini.write(
      QStringLiteral("[SERVICE]\r\nServiceHost=%1\r\nFallbackGateway=%2\r\n"
                     "ClientLoginCAFile=%3\r\nConnectTimeoutMs=2000\r\nLookupTimeoutMs=2000\r\n")
          .arg(QString::fromStdString(address), QString::fromStdString(sim::PerProcessLoopback(4)),
               QString::fromStdString(peer_->CaFile()))
          .toUtf8());
  ini.close();

  // Removed before QSettings opens it, so that ids remembered in one test don't fill the fields in
  // the next.
  QFile::remove(dir_.filePath("config/deskphone.ini"));
  settings_ =
      std::make_unique<QSettings>(dir_.filePath("config/deskphone.ini"), QSettings::IniFormat);
  settings_->setValue("notify/desktop", false);  // the banner is what the test reads
  // With the playback setting below, this makes the play button write a file here, which the voice
  // box test looks for.
  settings_->setValue("voice/saveFolder", dir_.filePath("voice"));
  settings_->setValue("voice/playback", "save");
  settings_->setValue("login/stateSeconds", 1);
  phone_ = std::make_unique<PhoneObject>();
  QString error;
  QVERIFY2(phone_->Create("Vonaril.Vonaril", &error), qPrintable(error));
  window_ = std::make_unique<MainWindow>(phone_.get(), settings_.get());
  window_->show();
}

// The reverse of init(): the window goes before the phone and the settings it points to, and the
// gateway goes last, so the component can still reach it while it shuts down.
void DeskphoneTest::cleanup() {
  window_.reset();
  phone_.reset();
  settings_.reset();
  peer_.reset();
}

// Fills in the form and returns once both lines of the account are listed. A check that fails in
// here returns from this helper only; the calling test carries on with the failure recorded.
void DeskphoneTest::SignIn(bool autoRelogin) {
  Fill("partnerCode", kPartner);
  Fill("partnerPassword", kPartnerPw);
  Fill("userId", kUser);
  Fill("userPassword", kUserPw);
  Find<QCheckBox>("autoRelogin")->setChecked(autoRelogin);
  Click("loginButton");
  QTRY_COMPARE_WITH_TIMEOUT(Find<QListWidget>("phoneList")->count(), 2, kWaitMs);
}

// Also puts row 0, which is kLine, into use. Tests that dial, send or receive on a line start from
// here.
void DeskphoneTest::SignInAndUseLine(bool autoRelogin) {
  SignIn(autoRelogin);
  Find<QListWidget>("phoneList")->setCurrentRow(0);
  Click("usePhoneButton");
  QTRY_VERIFY_WITH_TIMEOUT(Label("lineInUse").contains(kLine), kWaitMs);
}

void DeskphoneTest::signInShowsLinesAndRemembersNoPassword() {
  SignIn();
  QCOMPARE(Find<QListWidget>("phoneList")->item(1)->data(Qt::UserRole).toString(),
           QString("01022223333"));
  // The gateway sent this name in the ANSI code page, so finding it here proves the conversion on
  // the way to the list.
  QVERIFY2(Find<QListWidget>("phoneList")->item(0)->text().contains("본사"),
           qPrintable(Find<QListWidget>("phoneList")->item(0)->text()));
  QTRY_VERIFY_WITH_TIMEOUT(Label("loginState").contains("로그인됨"), kWaitMs);
  QCOMPARE(window_->linkState(), LinkState::kConnected);

  // The second line, chosen later, replaces the first.
  Find<QListWidget>("phoneList")->setCurrentRow(0);
  Click("usePhoneButton");
  QTRY_VERIFY_WITH_TIMEOUT(Label("lineInUse").contains(kLine), kWaitMs);
  QTest::qWait(1100);  // SetUsingPhone may be called once a second
  Find<QListWidget>("phoneList")->setCurrentRow(1);
  Click("usePhoneButton");
  QTRY_VERIFY_WITH_TIMEOUT(Label("lineInUse").contains("01022223333"), kWaitMs);

  // Writes pending changes out, since the file itself is read next.
  settings_->sync();
  QFile f(settings_->fileName());
  QVERIFY(f.open(QIODevice::ReadOnly));
  const QByteArray saved = f.readAll();
  // Finding the ids first shows that the file holds this login, so the missing passwords below
  // mean something.
  QVERIFY(saved.contains(kUser));
  QVERIFY(saved.contains(kPartner));
  QVERIFY2(!saved.contains(kUserPw) && !saved.contains(kPartnerPw), saved.constData());

  // A new window offers the remembered ids, never a password.
  MainWindow again(phone_.get(), settings_.get());
  // Read through this window's own findChild(), because Find() looks only in window_.
  QCOMPARE(again.findChild<QLineEdit*>("userId")->text(), QString(kUser));
  QCOMPARE(again.findChild<QLineEdit*>("partnerCode")->text(), QString(kPartner));
  QVERIFY(again.findChild<QLineEdit*>("userPassword")->text().isEmpty());
}

void DeskphoneTest::dialledCallReachesTheGatewayAndIncomingCallIsAnnounced() {
  SignInAndUseLine();
  // Typed on the dial pad, as a person would.
  for (const char* key :
       {"key0", "key2", "key1", "key2", "key3", "key4", "key5", "key6", "key7", "key8"})
    Click(key);
  QCOMPARE(Find<QLineEdit>("dialNumber")->text(), QString("0212345678"));
  Click("callButton");
  // Two separate waits: first the request has to reach the gateway, then the answer has to reach
  // the window.
  QTRY_VERIFY_WITH_TIMEOUT(SawPacket(OP_CLICKTOCALL, TAG_RECV_PHONE, "0212345678"), kWaitMs);
  QTRY_VERIFY_WITH_TIMEOUT(Label("callStatus").contains("성공"), kWaitMs);

  // A number the service refuses is refused before anything is sent.
  QTest::qWait(1100);
  // The first call already left such a packet, so only an unchanged count can show that nothing
  // new was sent.
  const int before = PacketCount(OP_CLICKTOCALL);
  Find<QLineEdit>("dialNumber")->setText("1641-1234");
  Click("callButton");
  // Checked without waiting: the refusal has to be on show by the time the click returns.
  QVERIFY2(Label("lastResult").contains("-100303"), qPrintable(Label("lastResult")));
  QCOMPARE(PacketCount(OP_CLICKTOCALL), before);

  // Hidden up to here, so the banner seen below comes from the notice pushed next.
  QVERIFY(Find<QWidget>("bannerBox")->isHidden());
  peer_->Push(OP_CLICKTOCALL_RECV_NOTI,
              sim::CallRecvNotice(11, "0425551234", kLine, 1, 0, "20261220093000123"));
  QTRY_VERIFY_WITH_TIMEOUT(Find<QLabel>("banner")->isVisible(), kWaitMs);
  QVERIFY2(Label("banner").contains("0425551234") && Label("banner").contains("전화가 왔습니다"),
           qPrintable(Label("banner")));
  auto* log = Find<QTableWidget>("callLogTable");
  QVERIFY(log->rowCount() >= 1);
}

void DeskphoneTest::smsCounterCountsTwoSegmentsAndSendsThem() {
  SignInAndUseLine();
  // 41 syllables are 82 bytes: two messages of at most 80 bytes.
  const QString text = QString("가").repeated(41);
  Find<QPlainTextEdit>("smsText")->setPlainText(text);
  QVERIFY2(Label("smsCounter").contains("82 / 790") && Label("smsCounter").contains("2건"),
           qPrintable(Label("smsCounter")));
  // The edge case: 40 syllables of 2 bytes are exactly 80 bytes and still one message.
  Find<QPlainTextEdit>("smsText")->setPlainText(QString("가").repeated(40));
  QVERIFY2(Label("smsCounter").contains("80 / 790") && Label("smsCounter").contains("1건"),
           qPrintable(Label("smsCounter")));
  QTRY_VERIFY_WITH_TIMEOUT(Label("smsLimits").contains("월"), kWaitMs);
  Find<QPlainTextEdit>("smsText")->setPlainText(text);

  Fill("smsRecipient", "010-1234-0001");
  Click("smsRecipientAdd");
  Click("smsSend");
  // Shown by the click itself; the sending and its result events follow later.
  QVERIFY2(Label("lastResult").contains("2건"), qPrintable(Label("lastResult")));
  // One recipient and two segments make two packets. The limit is tripled because both have to go
  // out before the count fits.
  QTRY_COMPARE_WITH_TIMEOUT(PacketCount(OP_CLICKTOSMS_BULK_SEND), 2, 3 * kWaitMs);
  QTRY_VERIFY_WITH_TIMEOUT(Label("lastResult").contains("2 / 2건"), kWaitMs);
  QVERIFY(Find<QPlainTextEdit>("eventLog")->toPlainText().contains("EventSMSSend"));

  // The sent box lists them, read a page at a time.
  QVERIFY(window_->OpenPage("sms-sent"));
  QTRY_VERIFY_WITH_TIMEOUT(Find<QTableWidget>("smsSentTable")->rowCount() >= 1, kWaitMs);
}

void DeskphoneTest::voiceBoxMessageIsSavedAsWav() {
  SignInAndUseLine();
  QVERIFY(window_->OpenPage("voicebox"));
  auto* table = Find<QTableWidget>("vboxTable");
  QTRY_VERIFY_WITH_TIMEOUT(table->rowCount() >= 1, kWaitMs);
  table->selectRow(0);
  Click("vboxPlay");
  // No wait here, so the file has to be written by the time the click returns.
  QVERIFY2(Label("lastResult").contains("WAV"), qPrintable(Label("lastResult")));
  const QStringList files = QDir(dir_.filePath("voice")).entryList({"*.wav"}, QDir::Files);
  // Holds only while no other test saves a message: the folder is shared and init() doesn't empty
  // it.
  QCOMPARE(files.size(), 1);
  QFile wav(QDir(dir_.filePath("voice")).filePath(files[0]));
  QVERIFY(wav.open(QIODevice::ReadOnly));
  // 44 bytes is the size of a plain PCM WAV header. Bytes 4 to 7 hold a length that varies, so the
  // check skips from "RIFF" to offset 8. A file longer than 44 bytes has sound after the header.
  const QByteArray head = wav.read(44);
  QVERIFY(head.startsWith("RIFF") && head.mid(8, 8) == "WAVEfmt ");
  QVERIFY(wav.size() > 44);
}

void DeskphoneTest::configurationChangeIsWrittenBack() {
  SignInAndUseLine();
  QVERIFY(window_->OpenPage("config"));
  // Lets the page's own first read finish before the fields are edited.
  QTRY_VERIFY_WITH_TIMEOUT(Label("configSummary").contains("현재 설정"), kWaitMs);
  Find<QCheckBox>("configNoAnswer")->setChecked(true);
  Fill("configNoAnswerPhone", "031-123-4567");
  auto* seconds = Find<QComboBox>("configNoAnswerSeconds");
  // Chosen by the stored value and not by position, so the order of the entries may change.
  seconds->setCurrentIndex(seconds->findData(15));
  Click("configNoAnswerApply");
  QTRY_VERIFY_WITH_TIMEOUT(SawPacket(OP_CALLCONFIG_MOD, TAG_NOANSWER_TIME, "15"), kWaitMs);
  QTRY_VERIFY_WITH_TIMEOUT(Label("lastResult").contains("설정을 바꿨습니다"), kWaitMs);

  // Read back (asked again by the window when it comes too soon after the
  // page's own request), the window shows what the gateway now holds.
  seconds->setCurrentIndex(0);
  Click("configRefresh");
  // The box was moved to its first entry before the refresh, so this waits for the gateway's
  // answer to set 15 again.
  QTRY_COMPARE_WITH_TIMEOUT(seconds->currentData().toInt(), 15, kWaitMs);
  QVERIFY(Find<QCheckBox>("configNoAnswer")->isChecked());
}

void DeskphoneTest::lostConnectionIsShownAndRelogged() {
  // The gateway falls silent; the connection made next finds it talking
  // (the observer set in init()).
  SignInAndUseLine(true);
  // Waits for a settled first session before the silence starts. The second number is 0 here and 1
  // after the relogin, so the later wait can't be met by this old text.
  QTRY_VERIFY_WITH_TIMEOUT(Label("loginState").contains("(100, 0)"), kWaitMs);
  peer_->SetSilence(sim::Silence::kAll);
  // The component notices 13 seconds of silence; the bound is a hang guard.
  bool sawRelogging = false;
  // The comma expression runs at every poll: its left side notes whether the relogging state was
  // ever seen, and only its right side decides when the wait ends.
  QTRY_VERIFY_WITH_TIMEOUT((sawRelogging |= window_->linkState() == LinkState::kRelogging,
                            Label("loginState").contains("(100, 1)")),
                           60000);
  // The relogging state may last less than one look of the loop above on a
  // loaded machine; the relogin itself is then seen at the gateway.
  QVERIFY(sawRelogging ||
          Find<QPlainTextEdit>("eventLog")->toPlainText().contains("nLoginState=-91") ||
          SawPacket(OP_RELOGIN));
  QVERIFY(Label("loginState").contains("재로그인됨"));
  // The line works again without choosing it anew.
  Find<QLineEdit>("dialNumber")->setText("02-1234-5678");
  Click("callButton");
  QTRY_VERIFY_WITH_TIMEOUT(Label("callStatus").contains("성공"), kWaitMs);
}

void DeskphoneTest::scriptDrivesTheWidgetsAndFailsOnAMissedWait() {
  // initTestCase() doesn't create the shots folder, so the screenshot action has to make it for
  // the image check below to pass.
  const QString shot = dir_.filePath("shots/call.png");
  const QStringList good = {
      "# a short session",
      QStringLiteral("login %1 %2 %3 %4 11").arg(kPartner, kPartnerPw, kUser, kUserPw),
      "wait EventLogin 10",
      "select 1",
      "wait EventSetUsingPhone 10",
      "dial 0212345678",
      "wait EventCallStart 10",
      "open calllog",
      "screenshot " + shot,
      "quit",
      "dial 0299999999",  // after quit: never run
  };
  {
    ScriptRunner runner(window_.get(), good);
    QSignalSpy done(&runner, &ScriptRunner::finished);
    runner.Start();
    // QSignalSpy::wait() counts only signals that arrive while it waits. The runner must therefore
    // emit finished from the event loop; one emitted inside Start() would make this fail.
    QVERIFY(done.wait(3 * kWaitMs));
    QCOMPARE(done.at(0).at(0).toInt(), 0);
  }
  QVERIFY(SawPacket(OP_CLICKTOCALL, TAG_RECV_PHONE, "0212345678"));
  QVERIFY(!SawPacket(OP_CLICKTOCALL, TAG_RECV_PHONE, "0299999999"));
  // Loading the image proves more than a file that merely exists: it has to decode to a picture
  // with some width.
  QVERIFY(QImage(shot).width() > 0);

  // Status 1 is for a good line whose wait or action fails, such as row 9 of a list of two; status
  // 2 is for a line that names an unknown page or command.
  struct Case {
    QStringList lines;
    int status;
  } cases[] = {
      {{"wait EventCallStart 0.2", "quit"}, 1},
      {{"select 9"}, 1},
      {{"open nowhere"}, 2},
      {{"frobnicate"}, 2},
  };
  for (const Case& c : cases) {
    // A new runner on the same window, which is still signed in from the good script. The call
    // event seen during that script must not satisfy the 0.2 second wait of the first case.
    ScriptRunner runner(window_.get(), c.lines);
    QSignalSpy done(&runner, &ScriptRunner::finished);
    runner.Start();
    QVERIFY(done.wait(kWaitMs));
    QCOMPARE(done.at(0).at(0).toInt(), c.status);
  }
}

void DeskphoneTest::noticeGoesToTheDesktopServiceWhileOneRuns() {
  if (busAddress_.isEmpty()) QSKIP("no dbus-daemon for a private session bus");
  // A second, named connection, so that the service and deskphone's notifier talk over the bus as
  // two separate clients of one process.
  QDBusConnection service = QDBusConnection::connectToBus(busAddress_, "notification-service");
  QVERIFY(service.isConnected());
  FakeNotifications desktop;
  QVERIFY(service.registerObject("/org/freedesktop/Notifications", &desktop,
                                 QDBusConnection::ExportAllSlots));
  // The name is claimed after the object is registered, so whoever sees the name finds something
  // behind it.
  QVERIFY(service.registerService("org.freedesktop.Notifications"));
  // init() turned desktop notices off for the other tests; here they are what is tested.
  window_->notifier()->SetUseDesktop(true);

  SignInAndUseLine();
  peer_->Push(OP_CLICKTOCALL_RECV_NOTI,
              sim::CallRecvNotice(11, "0425551234", kLine, 1, 0, "20261220093000123"));
  QTRY_COMPARE_WITH_TIMEOUT(desktop.notices.size(), 1, kWaitMs);
  QVERIFY2(desktop.notices[0].startsWith("전화가 왔습니다|0425551234"),
           qPrintable(desktop.notices[0]));
  // The service took the notice, so the window must not show it a second time.
  QVERIFY(Find<QWidget>("bannerBox")->isHidden());

  // The service gone, the next notice shows in the window.
  QVERIFY(service.unregisterService("org.freedesktop.Notifications"));
  peer_->Push(OP_CLICKTOCALL_RECV_NOTI,
              sim::CallRecvNotice(11, "0429998888", kLine, 1, 0, "20261220093100123"));
  QTRY_VERIFY_WITH_TIMEOUT(Find<QWidget>("bannerBox")->isVisible(), kWaitMs);
  QVERIFY(Label("banner").contains("0429998888"));
  // Still 1: the second notice went to the banner alone and never reached the old service object.
  QCOMPARE(desktop.notices.size(), 1);
  // Qt keeps connections by name beyond the local variable, so this one has to be dropped by its
  // name.
  QDBusConnection::disconnectFromBus("notification-service");
}

// Supplies main() with a QApplication. The moc output is included below because both Q_OBJECT
// classes are defined in this source file and not in a header.
QTEST_MAIN(DeskphoneTest)
#include "deskphone_qtest.moc"
