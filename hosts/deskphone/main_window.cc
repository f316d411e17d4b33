/*
 * Builds the desk phone window on top of a phone component and keeps the two in step. Button slots
 * read the widgets and send named requests through phone_->Call, whose immediate return code goes
 * to the status bar by Report or Refresh. Answers come back later as PhoneEvent objects: OnEvent
 * logs them, looks the event name up in handlers_ and runs the lambda that the page builder
 * registered there. Requests that work on several numbers or ids are staged in the component:
 * clear its list, add entries, then run the action. Widgets are also found by object name, so
 * those names are part of the contract between OpenPage and the page builders.
 */
#include "hosts/deskphone/main_window.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/base/codepage.h"

namespace deskphone {

namespace {

// Rows asked for per message box page; the paging arithmetic in RequestSmsBox, the next button and
// the page label all depend on this one value.
constexpr int kBoxPageSize = 10;
// Threshold for the byte counter under the message text; it is compared with the code page length,
// not with the number of characters.
constexpr int kSmsMaxBytes = 790;
constexpr long kTooSoon = -100201;  // called again within the method's interval
// Slightly longer than the one second interval, so the repeated request in Refresh falls outside
// it.
constexpr int kRetryMs = 1100;

// One row ties a state and detail pair to its display text and to the coarse link state that
// drives the label colour and the automatic refresh.
struct StateText {
  int state, detail;  // detail -1: any
  // UTF-8 text, which LoginStateText converts with fromUtf8.
  const char* text;
  LinkState link;
};
// Rows are tried from the top and the first match wins, so an exact row for a state must stand
// above a row for the same state whose detail is -1. The sign of the state does not settle the
// link: 200 with detail 1 is still connected, while 200 with detail 2 is lost.
constexpr StateText kStates[] = {
    {1, 0, "연결됨", LinkState::kConnected},
    {100, 0, "로그인됨", LinkState::kConnected},
    {100, 1, "재로그인됨", LinkState::kConnected},
    {200, 1, "로그아웃 중", LinkState::kConnected},
    {200, 2, "서버가 로그아웃함", LinkState::kLost},
    {-1, -1, "연결 실패", LinkState::kLost},
    {-2, 0, "연결 안 됨", LinkState::kLost},
    {-4, -1, "연결 끊김 (보내기 실패)", LinkState::kLost},
    {-5, -1, "연결 끊김", LinkState::kLost},
    {-12, 0, "연결 종료", LinkState::kLost},
    {-91, 1, "재연결 중", LinkState::kRelogging},
    {-92, -1, "재연결 실패, 다시 시도 중", LinkState::kRelogging},
};

// Linear search that returns a pointer into the static table, or null for a pair it does not list.
// For example (-5, 7) matches the -5 row because its detail is -1, while (1, 7) matches nothing;
// both callers handle the null.
const StateText* FindState(int state, int detail) {
  for (const StateText& s : kStates)
    if (s.state == state && (s.detail == -1 || s.detail == detail)) return &s;
  return nullptr;
}

// Creates the button without a parent; the layout it is added to gives it one, and with that an
// owner. The object name is what OpenPage searches for, so renaming a button can break opening a
// page.
QPushButton* Button(const QString& text, const char* name) {
  auto* b = new QPushButton(text);
  b->setObjectName(name);
  return b;
}

QLineEdit* Edit(const char* name, const QString& placeholder = QString()) {
  auto* e = new QLineEdit;
  e->setObjectName(name);
  e->setPlaceholderText(placeholder);
  return e;
}

// A number field over a list of numbers, with a button that moves the
// field's number (trimmed, when not empty) into the list and one that takes
// the selected number out; laid out into `into`. Its widgets are named
// editName, <buttons>Add, <buttons>Remove and listName.
struct NumberList {
  QLineEdit* edit;
  QListWidget* list;
};

// The pointers in the returned struct stay owned by the widget tree, so callers may keep them as
// long as the page lives. `owner` is the context of the two connections, which end when it is
// destroyed.
NumberList AddNumberList(QObject* owner, QBoxLayout* into, const char* editName,
                         const QString& placeholder, const char* buttons, const QString& addText,
                         const QString& removeText, const char* listName) {
  const QString base = QString::fromLatin1(buttons);
  NumberList n{Edit(editName, placeholder), new QListWidget};
  n.list->setObjectName(listName);
  // The temporary byte array lives until the end of this statement, which is long enough because
  // setObjectName makes its own string from the pointer.
  auto* add = Button(addText, (base + "Add").toLatin1().constData());
  auto* remove = Button(removeText, (base + "Remove").toLatin1().constData());
  auto* row = new QHBoxLayout;
  row->addWidget(add);
  row->addWidget(remove);
  into->addWidget(n.edit);
  into->addLayout(row);
  into->addWidget(n.list);
  // The struct is captured by value since `n` is a local that is gone when the click comes; only
  // the two pointers are copied.
  QObject::connect(add, &QPushButton::clicked, owner, [n] {
    const QString number = n.edit->text().trimmed();
    if (!number.isEmpty()) n.list->addItem(number);
    // The field is emptied even when it held only blanks, so it is ready for the next number
    // either way.
    n.edit->clear();
  });
  // Deleting a list item also takes it out of its list, and with nothing selected this deletes a
  // null pointer, which does nothing.
  QObject::connect(remove, &QPushButton::clicked, owner, [n] { delete n.list->currentItem(); });
  return n;
}

// Starts with no rows and one column per header. Single selection of whole rows and read-only
// cells matter to the slots elsewhere: they take currentRow as the chosen entry and read ids and
// numbers back from the cell text.
QTableWidget* Table(const char* name, const QStringList& headers) {
  auto* t = new QTableWidget(0, static_cast<int>(headers.size()));
  t->setObjectName(name);
  t->setHorizontalHeaderLabels(headers);
  t->horizontalHeader()->setStretchLastSection(true);
  t->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  t->setSelectionBehavior(QAbstractItemView::SelectRows);
  t->setSelectionMode(QAbstractItemView::SingleSelection);
  t->setEditTriggers(QAbstractItemView::NoEditTriggers);
  t->verticalHeader()->hide();
  return t;
}

// Each entry carries its number as item data. The slots send currentData and SelectData searches
// by it, so entries can be reordered or reworded without changing what is sent.
QComboBox* Combo(const char* name, const QList<QPair<QString, int>>& items) {
  auto* c = new QComboBox;
  c->setObjectName(name);
  for (const auto& [text, value] : items) c->addItem(text, value);
  return c;
}

// A value with no entry leaves the current choice alone, because findData returns -1 and setting
// that index would blank the combo box.
void SelectData(QComboBox* c, int value) {
  const int i = c->findData(value);
  if (i >= 0) c->setCurrentIndex(i);
}

// Drops separators so that a time can be part of a file name: "2026-12-01 09:30" becomes
// "202612010930".
QString Digits(const QString& s) {
  QString d;
  for (QChar ch : s)
    if (ch.isDigit()) d += ch;
  return d;
}

// "20261201093000000" style times as "2026-12-01 09:30:00".
QString ShowTime(const QString& t) {
  // Anything shorter than 14 characters is returned unchanged, so empty times and plain small
  // numbers pass through. From longer input the first 14 characters are used and the rest, such as
  // the last three zeros in the example, is dropped.
  if (t.size() < 14) return t;
  return t.mid(0, 4) + "-" + t.mid(4, 2) + "-" + t.mid(6, 2) + " " + t.mid(8, 2) + ":" +
         t.mid(10, 2) + ":" + t.mid(12, 2);
}

// A direction other than the two known words is shown as it came rather than hidden.
QString CallDirectionText(const QString& d) {
  if (d == "SEND") return "발신";
  if (d == "RECV") return "수신";
  return d;
}

}  // namespace

// The table decides first. A pair it does not list falls back on the sign: (-7, 0) counts as lost
// and (300, 4) as connected.
LinkState LinkStateOf(int state, int detail) {
  const StateText* s = FindState(state, detail);
  return s ? s->link : (state < 0 ? LinkState::kLost : LinkState::kConnected);
}

// The raw numbers are always appended, so an unlisted pair such as (300, 4) still reads "상태 (300,
// 4)" and can be told apart from others.
QString LoginStateText(int state, int detail) {
  const StateText* s = FindState(state, detail);
  return QStringLiteral("%1 (%2, %3)")
      .arg(s ? QString::fromUtf8(s->text) : QStringLiteral("상태"))
      .arg(state)
      .arg(detail);
}

// The order here matters: the notifier and the pages come first, then the status bar labels, and
// the event connection last. Handlers registered by the pages write to resultLabel_, stateLabel_
// and lineLabel_, so no event may reach them before those exist. For the same reason a page
// builder must not call Report while it runs.
MainWindow::MainWindow(PhoneObject* phone, QSettings* settings, QWidget* parent)
    : QMainWindow(parent), phone_(phone), settings_(settings) {
  setWindowTitle("데스크폰");
  auto* central = new QWidget;
  auto* v = new QVBoxLayout(central);
  // The banner: notices when no desktop notification service runs.
  auto* bannerBox = new QFrame;
  bannerBox->setObjectName("bannerBox");
  bannerBox->setStyleSheet("QFrame#bannerBox { background: #fff3c4; border: 1px solid #e0b000; }");
  auto* bannerRow = new QHBoxLayout(bannerBox);
  bannerRow->setContentsMargins(6, 4, 4, 4);
  banner_ = new QLabel;
  banner_->setObjectName("banner");
  banner_->setWordWrap(true);
  auto* bannerClose = new QToolButton;
  bannerClose->setObjectName("bannerClose");
  bannerClose->setText("닫기");
  bannerRow->addWidget(banner_, 1);
  bannerRow->addWidget(bannerClose);
  bannerBox->hide();
  // Closing only hides the frame; the notifier keeps its pointers to the frame and the label and
  // can use them again.
  connect(bannerClose, &QToolButton::clicked, bannerBox, &QWidget::hide);
  notifier_ = new Notifier(bannerBox, banner_, this);
  notifier_->SetUseDesktop(settings_->value("notify/desktop", true).toBool());
  v->addWidget(bannerBox);
  tabs_ = new QTabWidget;
  tabs_->setObjectName("tabs");
  // The order of the addTab calls fixes the indexes 0 to 8 that OpenPage uses, so a tab inserted
  // or moved here needs its numbers changed there too.
  tabs_->addTab(BuildLoginPage(), "로그인");
  tabs_->addTab(BuildCallPage(), "전화");
  tabs_->addTab(BuildCallLogPage(), "통화 기록");
  tabs_->addTab(BuildSmsPage(), "문자 보내기");
  tabs_->addTab(BuildSmsBoxPage(), "문자함");
  tabs_->addTab(BuildVoiceBoxPage(), "음성함");
  tabs_->addTab(BuildVoiceMsgPage(), "음성 메시지");
  tabs_->addTab(BuildConfigPage(), "착신 설정");
  tabs_->addTab(BuildEventPage(), "이벤트");
  v->addWidget(tabs_);
  setCentralWidget(central);

  stateLabel_ = new QLabel("연결: 로그인 전");
  stateLabel_->setObjectName("loginState");
  lineLabel_ = new QLabel("회선: 없음");
  lineLabel_->setObjectName("lineInUse");
  resultLabel_ = new QLabel;
  resultLabel_->setObjectName("lastResult");
  statusBar()->addWidget(stateLabel_);
  statusBar()->addWidget(lineLabel_);
  statusBar()->addPermanentWidget(resultLabel_);
  resize(920, 640);

  // Connected after all widgets are built, since OnEvent writes to the event log at once and then
  // runs handlers that touch labels and tables.
  connect(phone_, &PhoneObject::eventArrived, this, &MainWindow::OnEvent);
}

MainWindow::~MainWindow() = default;

// These are the keys of the map in OpenPage. The two lists are kept by hand, so a new page has to
// be entered in both.
QStringList MainWindow::PageNames() {
  return {"login",        "call",     "calllog",  "sms",    "sms-sent", "sms-recv",
          "sms-reserved", "voicebox", "voicemsg", "config", "events"};
}

// Returns false only for an unknown name, without changing the tab. For a known name it returns
// true whether or not a refresh was started, so true does not mean that data has arrived.
bool MainWindow::OpenPage(const QString& name) {
  // Each name gives a tab index and, for pages with a list to load, the object name of their
  // refresh button. The three message boxes share tab 4 and differ in the button.
  const QHash<QString, std::pair<int, const char*>> pages = {
      {"login", {0, nullptr}},
      {"call", {1, nullptr}},
      {"calllog", {2, nullptr}},
      {"sms", {3, nullptr}},
      {"sms-sent", {4, "smsSentRefresh"}},
      {"sms-recv", {4, "smsRecvRefresh"}},
      {"sms-reserved", {4, "smsReservedRefresh"}},
      {"voicebox", {5, "vboxRefresh"}},
      {"voicemsg", {6, "vmRefresh"}},
      {"config", {7, "configRefresh"}},
      {"events", {8, nullptr}}};
  auto it = pages.find(name);
  if (it == pages.end()) return false;
  tabs_->setCurrentIndex(it->first);
  // The hyphen keeps the plain "sms" compose page out of this branch. The inner indexes 0, 1 and 2
  // follow the order of boxes_ in BuildSmsBoxPage.
  if (name.startsWith("sms-"))
    boxTabs_->setCurrentIndex(name == "sms-sent" ? 0 : name == "sms-recv" ? 1 : 2);
  // Clicking the real button sends the same request as a user would, with the current page and
  // settings. Without a connected link the page opens with whatever it already shows.
  if (it->second && link_ == LinkState::kConnected)
    if (auto* b = findChild<QPushButton*>(it->second)) b->click();
  return true;
}

// Takes the configured folder, then the music folder, then the home folder, whichever is the first
// non-empty path. Despite being const it touches the disk, as it creates the folder when it is not
// there.
QString MainWindow::SaveFolder() const {
  QString dir = settings_->value("voice/saveFolder").toString();
  if (dir.isEmpty()) dir = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
  if (dir.isEmpty()) dir = QDir::homePath();
  QDir().mkpath(dir);
  return dir;
}

// Shows the immediate answer to a call. Success here reads as requested, not done, because the
// outcome comes later in an event whose handler usually overwrites this label.
void MainWindow::Report(const QString& what, const Codes& c) {
  resultLabel_->setText(
      c.ok() ? what + ": 요청함"
             : QStringLiteral("%1: 오류 %2 (%3)").arg(what).arg(c.err).arg(c.detail));
}

// Used for list requests that may be repeated quickly. `member` is kept as a bare pointer for the
// retry, so it must point to text that outlives the wait, such as a string literal; `what` and
// `args` are copied.
void MainWindow::Refresh(const QString& what, const char* member, const QVariantList& args) {
  const Codes c = phone_->Call(member, args);
  // The component takes each request once a second; a list asked for again
  // within it (a page opened twice, a quick second click) is asked once
  // more when the second has passed, instead of showing the refusal.
  if (c.err == kTooSoon) {
    resultLabel_->setText(what + ": 잠시 후 다시 요청합니다");
    // The retry goes to Report and not back into Refresh, so a second refusal is shown and no
    // endless chain of timers can build up. With the window as context, the timer call is dropped
    // if the window is destroyed first.
    QTimer::singleShot(kRetryMs, this,
                       [this, what, member, args] { Report(what, phone_->Call(member, args)); });
    return;
  }
  Report(what, c);
}

// ---- pages ---------------------------------------------------------------

QWidget* MainWindow::BuildLoginPage() {
  auto* page = new QWidget;
  auto* h = new QHBoxLayout(page);
  auto* box = new QGroupBox("로그인");
  auto* f = new QFormLayout(box);
  partnerCode_ = Edit("partnerCode", "4자리");
  partnerPassword_ = Edit("partnerPassword");
  partnerPassword_->setEchoMode(QLineEdit::Password);
  userId_ = Edit("userId");
  userPassword_ = Edit("userPassword");
  userPassword_->setEchoMode(QLineEdit::Password);
  // The number in brackets repeats the item data, which is what Login receives and what is saved
  // under login/idType.
  idType_ = Combo("idType", {{"일반 아이디 (1)", 1},
                             {"전화번호 (2)", 2},
                             {"통합 아이디 (0)", 0},
                             {"기업 아이디 (3)", 3}});
  connectOpt_ = Combo("connectOption", {{"기본 포트 (11)", 11}, {"포트 분산 (12)", 12}});
  autoRelogin_ = new QCheckBox("연결이 끊기면 자동으로 재로그인");
  autoRelogin_->setObjectName("autoRelogin");
  partnerCode_->setText(settings_->value("login/partnerCode").toString());
  userId_->setText(settings_->value("login/userId").toString());
  // Fills in the stored choice, or 11 on a first start. A stored number that no longer has an
  // entry leaves the first entry selected.
  SelectData(connectOpt_, settings_->value("login/connectOption", 11).toInt());
  SelectData(idType_, settings_->value("login/idType", 1).toInt());
  autoRelogin_->setChecked(settings_->value("login/autoRelogin", true).toBool());
  f->addRow("제휴사 코드", partnerCode_);
  f->addRow("제휴사 비밀번호", partnerPassword_);
  f->addRow("아이디 종류", idType_);
  f->addRow("아이디", userId_);
  f->addRow("비밀번호", userPassword_);
  f->addRow("연결 방식", connectOpt_);
  f->addRow(autoRelogin_);
  auto* buttons = new QHBoxLayout;
  auto* login = Button("로그인", "loginButton");
  auto* logout = Button("로그아웃", "logoutButton");
  buttons->addWidget(login);
  buttons->addWidget(logout);
  f->addRow(buttons);
  h->addWidget(box, 1);

  auto* lines = new QGroupBox("회선 선택");
  auto* lv = new QVBoxLayout(lines);
  phoneList_ = new QListWidget;
  phoneList_->setObjectName("phoneList");
  lv->addWidget(phoneList_);
  auto* use = Button("이 회선 사용", "usePhoneButton");
  lv->addWidget(use);
  h->addWidget(lines, 1);

  connect(login, &QPushButton::clicked, this, [this] {
    // The stored value is forced into 0 to 5 before it is sent, so a setting of 9 becomes 5 and -1
    // becomes 0; with no setting it is 2.
    const int seconds = std::clamp(settings_->value("login/stateSeconds", 2).toInt(), 0, 5);
    // The arguments are positional, so their order and types must stay as they are. The check box
    // is sent as 1 or 0.
    const Codes c = phone_->Call(
        "Login", {connectOpt_->currentData().toInt(), partnerCode_->text(),
                  partnerPassword_->text(), idType_->currentData().toInt(), userId_->text(),
                  userPassword_->text(), 0, autoRelogin_->isChecked() ? 1 : 0, seconds});
    Report("로그인", c);
    // Saved once the request is accepted, which is before EventLogin tells whether the login
    // itself worked. A mistyped id can therefore be remembered too, and is replaced by the next
    // accepted request.
    if (c.ok()) {
      // Only what identifies the account is remembered; passwords never.
      settings_->setValue("login/partnerCode", partnerCode_->text());
      settings_->setValue("login/userId", userId_->text());
      settings_->setValue("login/connectOption", connectOpt_->currentData().toInt());
      settings_->setValue("login/idType", idType_->currentData().toInt());
      settings_->setValue("login/autoRelogin", autoRelogin_->isChecked());
      // Writes the settings out now instead of waiting for the event loop to do it.
      settings_->sync();
    }
  });
  connect(logout, &QPushButton::clicked, this,
          [this] { Report("로그아웃", phone_->Call("Logout")); });
  connect(use, &QPushButton::clicked, this, [this] {
    QListWidgetItem* item = phoneList_->currentItem();
    if (!item) return;
    // The number is read from the item data because the visible text also holds the name and the
    // price code.
    Report("회선 선택", phone_->Call("SetUsingPhone", {item->data(Qt::UserRole).toString()}));
  });

  handlers_["EventLogin"] = [this](const PhoneEvent& e) {
    // Cleared before the result is checked, so a failed login leaves no lines from an earlier one
    // to choose from.
    phoneList_->clear();
    if (e.Int("nResult") != 0) {
      resultLabel_->setText(QStringLiteral("로그인 실패: %1 / %2 %3")
                                .arg(e.Int("nResult"))
                                .arg(e.Int("nSubResult"))
                                .arg(e.Text("bstrPartnerAuthErrMsg")));
      return;
    }
    // Sets the label and link_ directly from the successful login, so OpenPage can refresh lists
    // without waiting for an EventLoginState.
    SetLoginState(100, 0);
    for (const QVariantMap& r : e.rows) {
      auto* item =
          new QListWidgetItem(QStringLiteral("%1  %2  (%3)")
                                  .arg(r["szPhone"].toString(), r["szPhoneName"].toString(),
                                       r["szPriceCode"].toString()));
      item->setData(Qt::UserRole, r["szPhone"].toString());
      phoneList_->addItem(item);
    }
    // Only preselects the first line. No request is sent until the button is pressed.
    if (phoneList_->count()) phoneList_->setCurrentRow(0);
  };
  handlers_["EventSetUsingPhone"] = [this](const PhoneEvent& e) {
    if (e.Int("nResult") != 0) {
      lineLabel_->setText(QStringLiteral("회선: 사용 못 함 (%1 / %2)")
                              .arg(e.Int("nResult"))
                              .arg(e.Int("nSubResult")));
      return;
    }
    lineLabel_->setText(QStringLiteral("회선: %1 · 무료 문자 %2건")
                            .arg(e.Text("bstrPhone"))
                            .arg(e.Int("nFreeSMSCnt")));
    // Asks for the sending limits now that a line is set. The return code is not shown; the
    // numbers are put on the message page by the handler for EventSMSLimitSendCntGetInfo.
    phone_->Call("SMS_LimitSendCnt_GetInfo");
    UpdateSmsCounter();
  };
  handlers_["EventLoginState"] = [this](const PhoneEvent& e) {
    SetLoginState(e.Int("nLoginState"), e.Int("nLoginStateDetail"));
  };
  handlers_["EventLogout"] = [this](const PhoneEvent&) {
    // Uses the table row for (-12, 0), so the label shows the closed text in red and link_ becomes
    // lost, which also stops OpenPage from clicking refresh buttons.
    SetLoginState(-12, 0);
    lineLabel_->setText("회선: 없음");
  };
  handlers_["EventLogoutNoti"] = [this](const PhoneEvent& e) {
    notifier_->Notify("로그아웃됨", e.Text("bstrReason"));
    lineLabel_->setText("회선: 없음");
  };
  return page;
}

// Keeps link_, the label text and the colour in agreement; change the link state through here so
// that they cannot drift apart. Green stands for connected, amber for logging in again and red for
// lost.
void MainWindow::SetLoginState(int state, int detail) {
  link_ = LinkStateOf(state, detail);
  stateLabel_->setText("연결: " + LoginStateText(state, detail));
  const char* color = link_ == LinkState::kConnected   ? "#1b7f3b"
                      : link_ == LinkState::kRelogging ? "#b06f00"
                                                       : "#b00020";
  stateLabel_->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(color));
}

// Builds the dial pad and the conference group. The results of both, and the progress of a
// conference, are written to the one callStatus_ label, so the latest event replaces the earlier
// text.
QWidget* MainWindow::BuildCallPage() {
  auto* page = new QWidget;
  auto* h = new QHBoxLayout(page);
  auto* dial = new QGroupBox("전화 걸기");
  auto* dv = new QVBoxLayout(dial);
  dialNumber_ = Edit("dialNumber", "번호");
  dialNumber_->setStyleSheet("QLineEdit { font-size: 18pt; }");
  dv->addWidget(dialNumber_);
  auto* pad = new QGridLayout;
  const char* keys = "123456789*0#";
  for (int i = 0; i < 12; ++i) {
    const QString k = QString(QChar(keys[i]));
    auto* b = new QPushButton(k);
    // Star and hash get spelled names, giving keyStar and keyHash, while digits give names such as
    // key5.
    b->setObjectName("key" + (k == "*" ? QStringLiteral("Star") : k == "#" ? "Hash" : k));
    b->setMinimumHeight(40);
    // Inserts at the cursor and replaces a selection, so a key press can also correct the middle
    // of a number.
    connect(b, &QPushButton::clicked, this, [this, k] { dialNumber_->insert(k); });
    // Three keys to a row: index 9, the star, lands in row 3 column 0, and index 11, the hash, in
    // row 3 column 2.
    pad->addWidget(b, i / 3, i % 3);
  }
  dv->addLayout(pad);
  auto* row = new QHBoxLayout;
  auto* call = Button("통화", "callButton");
  auto* back = Button("지우기", "dialBackspace");
  row->addWidget(call);
  row->addWidget(back);
  dv->addLayout(row);
  callStatus_ = new QLabel;
  callStatus_->setObjectName("callStatus");
  callStatus_->setWordWrap(true);
  dv->addWidget(callStatus_);
  dv->addStretch();
  h->addWidget(dial, 1);

  auto* conf = new QGroupBox("다자간 통화");
  auto* cv = new QVBoxLayout(conf);
  const NumberList members =
      AddNumberList(this, cv, "conferenceNumber", "참가자 번호", "conference", "목록에 추가",
                    "목록에서 빼기", "conferenceList");
  // The entry field is kept as well as the list, because joining and dropping can use a number
  // typed there without adding it to the list.
  confNumber_ = members.edit;
  confList_ = members.list;
  auto* cr2 = new QHBoxLayout;
  auto* start = Button("다자간 통화 시작", "conferenceStart");
  auto* join = Button("통화 중 추가", "conferenceJoin");
  auto* drop = Button("통화에서 내보내기", "conferenceDrop");
  cr2->addWidget(start);
  cr2->addWidget(join);
  cr2->addWidget(drop);
  cv->addLayout(cr2);
  h->addWidget(conf, 1);

  connect(back, &QPushButton::clicked, this, [this] { dialNumber_->backspace(); });
  connect(call, &QPushButton::clicked, this, [this] {
    const Codes c = phone_->Call("Call_Start", {dialNumber_->text()});
    Report("전화 걸기", c);
    // Shown only when the request was accepted; EventCallStart later replaces it with success or
    // failure.
    if (c.ok()) callStatus_->setText(dialNumber_->text() + " 연결 요청 중…");
  });
  connect(start, &QPushButton::clicked, this, [this] {
    // Empties the component's own list of callees first, so numbers staged by an earlier or
    // broken-off attempt do not end up in this conference.
    phone_->Call("MultiCall_CalleePhone_ClearAll");
    for (int i = 0; i < confList_->count(); ++i) {
      const Codes c = phone_->Call("MultiCall_CalleePhone_Add", {confList_->item(i)->text()});
      // The first refused number ends the attempt and is used as the label of the report, so the
      // user sees which one it was. The conference is not started with a part of the list.
      if (!c.ok()) return Report(confList_->item(i)->text(), c);
    }
    Report("다자간 통화", phone_->Call("MultiCall_Start"));
  });
  connect(join, &QPushButton::clicked, this, [this] {
    Report("참가자 추가", phone_->Call("MultiCall_Member_Add", {confNumber_->text()}));
  });
  connect(drop, &QPushButton::clicked, this, [this] {
    QListWidgetItem* item = confList_->currentItem();
    // The selected list entry wins; the typed number is used only when nothing is selected. The
    // entry stays in the list, which describes whom to call and not who is currently connected.
    const QString number = item ? item->text() : confNumber_->text();
    Report("참가자 내보내기", phone_->Call("MultiCall_Member_Out", {number}));
  });

  // Makes one event handler per action, differing only in the leading text. `what` is captured by
  // value because the handlers run long after this function has returned.
  auto result = [this](const QString& what) {
    return [this, what](const PhoneEvent& e) {
      callStatus_->setText(e.Int("nResult") == 0
                               ? what + ": 성공"
                               : what + QStringLiteral(": 실패 (%1)").arg(e.Int("nResult")));
    };
  };
  handlers_["EventCallStart"] = result("전화 걸기");
  handlers_["EventMultiCallStart"] = result("다자간 통화");
  handlers_["EventMultiCallMemberAdd"] = result("참가자 추가");
  handlers_["EventMultiCallMemberOut"] = result("참가자 내보내기");
  handlers_["EventMultiCallProcessNoti"] = [this](const PhoneEvent& e) {
    callStatus_->setText(QStringLiteral("다자간 통화: %1 상태 %2")
                             .arg(e.Text("bstrCalleePhone"))
                             .arg(e.Int("nCallReport")));
  };
  handlers_["EventCallRecvNoti"] = [this](const PhoneEvent& e) {
    notifier_->Notify("전화가 왔습니다",
                      e.Text("bstrCallerPhone") + " → " + e.Text("bstrCalleePhone"));
    // Written with an empty result, as the call has only been announced. EventCallLogNoti adds a
    // row of its own and does not fill in this one.
    AddCallLogRow(e.Text("bstrCallTime"), "수신 알림", e.Text("bstrCallerPhone"),
                  e.Text("bstrCalleePhone"), QString());
  };
  handlers_["EventVBoxRecvNoti"] = [this](const PhoneEvent& e) {
    notifier_->Notify("새 음성 메시지", e.Text("bstrCallerPhone") + "님이 음성함에 남겼습니다");
  };
  return page;
}

QWidget* MainWindow::BuildCallLogPage() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  callLog_ = Table("callLogTable", {"시간", "방향", "발신 번호", "수신 번호", "결과"});
  v->addWidget(callLog_);
  auto* clear = Button("목록 비우기", "callLogClear");
  v->addWidget(clear, 0, Qt::AlignRight);
  connect(clear, &QPushButton::clicked, this, [this] { callLog_->setRowCount(0); });
  handlers_["EventCallLogNoti"] = [this](const PhoneEvent& e) {
    AddCallLogRow(e.Text("bstrCallTime"), CallDirectionText(e.Text("bstrCallDirect")),
                  e.Text("bstrCallerPhone"), e.Text("bstrCalleePhone"),
                  QString::number(e.Int("nCallResult")));
  };
  // Rows are inserted one by one at the top, so the last row of the event ends up highest in the
  // table.
  handlers_["EventOfflineCallLogList"] = [this](const PhoneEvent& e) {
    for (const QVariantMap& r : e.rows)
      AddCallLogRow(r["szCallTime"].toString(), CallDirectionText(r["szCallDirect"].toString()),
                    r["szCallerPhone"].toString(), r["szCalleePhone"].toString(),
                    r["nCallResult"].toString());
  };
  return page;
}

// Puts the newest entry in row 0. The five cells must keep the order of the headers given in
// BuildCallLogPage, and the table takes ownership of the items.
void MainWindow::AddCallLogRow(const QString& time, const QString& direction, const QString& caller,
                               const QString& callee, const QString& result) {
  callLog_->insertRow(0);
  const QString cells[] = {ShowTime(time), direction, caller, callee, result};
  for (int c = 0; c < 5; ++c) callLog_->setItem(0, c, new QTableWidgetItem(cells[c]));
}

// Builds the recipient list and the text editor with its byte counter and limits line. Sending now
// and sending later share the same staging step and differ only in the final call.
QWidget* MainWindow::BuildSmsPage() {
  auto* page = new QWidget;
  auto* h = new QHBoxLayout(page);
  auto* to = new QGroupBox("받는 사람");
  auto* tv = new QVBoxLayout(to);
  const NumberList recipients = AddNumberList(this, tv, "smsRecipient", "번호", "smsRecipient",
                                              "추가", "빼기", "smsRecipients");
  smsRecipient_ = recipients.edit;
  smsRecipients_ = recipients.list;
  h->addWidget(to, 1);

  auto* msg = new QGroupBox("내용");
  auto* mv = new QVBoxLayout(msg);
  smsText_ = new QPlainTextEdit;
  smsText_->setObjectName("smsText");
  mv->addWidget(smsText_);
  smsCounter_ = new QLabel;
  smsCounter_->setObjectName("smsCounter");
  smsLimits_ = new QLabel("발송 한도: 회선 선택 후 표시");
  smsLimits_->setObjectName("smsLimits");
  smsLimits_->setWordWrap(true);
  mv->addWidget(smsCounter_);
  mv->addWidget(smsLimits_);
  auto* sr = new QHBoxLayout;
  auto* send = Button("지금 보내기", "smsSend");
  // Proposes one hour after the window was built. The value is not moved forward as time passes.
  smsReserveTime_ = new QDateTimeEdit(QDateTime::currentDateTime().addSecs(3600));
  smsReserveTime_->setObjectName("smsReserveTime");
  smsReserveTime_->setDisplayFormat("yyyy-MM-dd HH:mm");
  auto* reserve = Button("예약 보내기", "smsReserve");
  sr->addWidget(send);
  sr->addStretch();
  sr->addWidget(smsReserveTime_);
  sr->addWidget(reserve);
  mv->addLayout(sr);
  h->addWidget(msg, 2);

  connect(smsText_, &QPlainTextEdit::textChanged, this, &MainWindow::UpdateSmsCounter);
  // Both buttons stage the recipients for one text to all of them.
  auto stage = [this]() -> bool {
    phone_->Call("SMS_SetSendMode", {1});
    // Both buttons start from an empty list in the component, so recipients from an earlier
    // message are not written to again.
    phone_->Call("SMS_Send_CalleePhone_ClearAll");
    for (int i = 0; i < smsRecipients_->count(); ++i) {
      const Codes c =
          phone_->Call("SMS_Send_CalleePhone_Add", {smsRecipients_->item(i)->text(), QString("")});
      // Stops at the first refused number and names it in the status bar. The callers then send
      // nothing, and the numbers already staged wait for the next ClearAll.
      if (!c.ok()) {
        Report(smsRecipients_->item(i)->text(), c);
        return false;
      }
    }
    return true;
  };
  connect(send, &QPushButton::clicked, this, [this, stage] {
    if (!stage()) return;
    const Codes c = phone_->Call("SMS_Send", {smsText_->toPlainText()});
    // For this call a positive value in err is the number of messages being sent, not an error: 3
    // shows "문자 3건 보내는 중". Zero and negative values go to Report as usual.
    if (c.err > 0)
      resultLabel_->setText(QStringLiteral("문자 %1건 보내는 중").arg(c.err));
    else
      Report("문자 보내기", c);
  });
  connect(reserve, &QPushButton::clicked, this, [this, stage] {
    if (!stage()) return;
    // The time is sent to the minute without separators, so 2026-12-01 09:30 becomes
    // "202612010930". The answer is read as for sending now, with a positive err as the count.
    const Codes c = phone_->Call(
        "SMS_Reserve",
        {smsText_->toPlainText(), smsReserveTime_->dateTime().toString("yyyyMMddHHmm")});
    if (c.err > 0)
      resultLabel_->setText(QStringLiteral("문자 %1건 예약 중").arg(c.err));
    else
      Report("문자 예약", c);
  });

  // Shared by the limit query and by the send and reserve results.
  auto limits = [this](const PhoneEvent& e) {
    // An event that does not carry the limit numbers leaves the line as it was, instead of showing
    // them as missing values.
    if (!e.argNames.contains("nLimitCntPerMonth")) return;
    smsLimits_->setText(
        QStringLiteral("발송 한도: 이번 달 %1건 보냄 · 월 %2건 · 하루 %3건 · 한 번에 %4건")
            .arg(e.Int("nSentCntThisMonth"))
            .arg(e.Int("nLimitCntPerMonth"))
            .arg(e.Int("nLimitCntPerDay"))
            .arg(e.Int("nLimitCntPer1Time")));
  };
  handlers_["EventSMSLimitSendCntGetInfo"] = limits;
  handlers_["EventSMSSend"] = [this, limits](const PhoneEvent& e) {
    // Runs before the result is looked at, so the limits are updated after a failed send as well,
    // provided that the event carries them.
    limits(e);
    if (e.Int("nResult") == 0)
      resultLabel_->setText(
          QStringLiteral("문자 보냄: %1 / %2건").arg(e.Int("nSentSMSCnt")).arg(e.Int("nSMSCnt")));
    else
      resultLabel_->setText(QStringLiteral("문자 실패: %1 / %2 %3")
                                .arg(e.Int("nResult"))
                                .arg(e.Int("nSubResult"))
                                .arg(e.Text("bstrCheckErrMsg")));
  };
  handlers_["EventSMSReserve"] = [this, limits](const PhoneEvent& e) {
    limits(e);
    resultLabel_->setText(e.Int("nResult") == 0
                              ? QStringLiteral("문자 예약됨: %1건").arg(e.Int("nSentSMSCnt"))
                              : QStringLiteral("문자 예약 실패: %1").arg(e.Int("nResult")));
  };
  handlers_["EventSMSRecvNoti"] = [this](const PhoneEvent& e) {
    notifier_->Notify("문자가 왔습니다", e.Text("bstrReplyPhone") + ": " + e.Text("bstrSMSMsg"));
  };
  // Has to follow the creation of the editor and the counter label, both of which it uses; it
  // gives the counter its text before anything is typed.
  UpdateSmsCounter();
  return page;
}

// Runs on each text change and again when a line is set. The byte count is worked out here, but
// the number of messages is asked from the component.
void MainWindow::UpdateSmsCounter() {
  const QString text = smsText_->toPlainText();
  // Lengths are counted as the service counts them: bytes of the text in
  // the system code page, a Korean syllable two.
  const int bytes = static_cast<int>(plat::Utf8ToAnsi(text.toStdString()).size());
  QString segments = "-";
  // The window can be built before the phone component exists. The message count then stays "-",
  // as it does when the call returns no positive number.
  if (phone_->IsCreated()) {
    const Codes c = phone_->Call("SMS_ShortMsgCnt_GetInfo", {text});
    if (c.err > 0) segments = QString::number(c.err);
  }
  smsCounter_->setText(QStringLiteral("%1 / %2 바이트 · 문자 %3건 (건당 80바이트)")
                           .arg(bytes)
                           .arg(kSmsMaxBytes)
                           .arg(segments));
  // Exactly 790 bytes keeps the normal colour and 791 turns the text red. An empty style sheet
  // takes the red away again once the text is shortened.
  smsCounter_->setStyleSheet(bytes > kSmsMaxBytes ? "QLabel { color: #b00020; }" : "");
}

// Three message boxes run on the same code, each described by an entry in boxes_ with its request
// names, its event and its columns. Index 0 is sent, 1 received and 2 reserved, and OpenPage, the
// tab order and the delete handlers all rely on that numbering.
QWidget* MainWindow::BuildSmsBoxPage() {
  // The column keys must follow the order of the headers below. Column 0 has to stay the message
  // id and column 2 the phone number, since deleting reads them back from the table.
  boxes_[0] = {"SMS_SendBox_List",
               "SMS_SendBox_Delete_ClearAll",
               "SMS_SendBox_Delete_Add",
               "SMS_SendBox_Delete",
               "EventSMSSendBoxList",
               {"nSMSID", "szSendTime", "szCalleePhone", "szSMSMsg", "szSendResult"}};
  boxes_[1] = {"SMS_RecvBox_List",       "SMS_RecvBox_Delete_ClearAll",
               "SMS_RecvBox_Delete_Add", "SMS_RecvBox_Delete",
               "EventSMSRecvBoxList",    {"nSMSID", "szRecvTime", "szReplyPhone", "szSMSMsg"}};
  boxes_[2] = {
      "SMS_ReserveBox_List",       "SMS_ReserveBox_Delete_ClearAll",
      "SMS_ReserveBox_Delete_Add", "SMS_ReserveBox_Delete",
      "EventSMSReserveBoxList",    {"nSMSID", "szReserveTime", "szCalleePhone", "szSMSMsg"}};
  const QStringList headers[] = {{"번호", "보낸 시간", "받는 사람", "내용", "결과"},
                                 {"번호", "받은 시간", "보낸 사람", "내용"},
                                 {"번호", "예약 시간", "받는 사람", "내용"}};
  const char* names[] = {"smsSent", "smsRecv", "smsReserved"};
  const char* titles[] = {"보낸 문자", "받은 문자", "예약 문자"};
  boxTabs_ = new QTabWidget;
  boxTabs_->setObjectName("smsBoxTabs");
  for (int b = 0; b < 3; ++b) {
    SmsBox& box = boxes_[b];
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    box.table = Table((std::string(names[b]) + "Table").c_str(), headers[b]);
    box.table->setObjectName(QString(names[b]) + "Table");
    v->addWidget(box.table);
    auto* row = new QHBoxLayout;
    auto* prev = new QPushButton("◀ 이전");
    prev->setObjectName(QString(names[b]) + "Prev");
    box.pageLabel = new QLabel("-");
    auto* next = new QPushButton("다음 ▶");
    next->setObjectName(QString(names[b]) + "Next");
    auto* refresh = new QPushButton("새로 고침");
    refresh->setObjectName(QString(names[b]) + "Refresh");
    auto* del = new QPushButton("선택 삭제");
    del->setObjectName(QString(names[b]) + "Delete");
    row->addWidget(prev);
    row->addWidget(box.pageLabel);
    row->addWidget(next);
    row->addStretch();
    row->addWidget(refresh);
    row->addWidget(del);
    v->addLayout(row);
    boxTabs_->addTab(page, titles[b]);
    // The slots capture the index and look the box up again through the window; `box` is a
    // reference local to the loop body. Refresh asks for the page last requested.
    connect(refresh, &QPushButton::clicked, this, [this, b] { RequestSmsBox(b, boxes_[b].page); });
    connect(prev, &QPushButton::clicked, this, [this, b] {
      if (boxes_[b].page > 1) RequestSmsBox(b, boxes_[b].page - 1);
    });
    connect(next, &QPushButton::clicked, this, [this, b] {
      // Goes on only if rows remain after this page. With 23 messages page 2 gives 20 < 23 and
      // moves on, while page 3 gives 30 and stays; with exactly 20, page 2 is the last.
      if (boxes_[b].page * kBoxPageSize < boxes_[b].total) RequestSmsBox(b, boxes_[b].page + 1);
    });
    connect(del, &QPushButton::clicked, this, [this, b] {
      SmsBox& x = boxes_[b];
      const int r = x.table->currentRow();
      if (r < 0) return;
      // Clears ids staged earlier, so only the selected message is deleted.
      phone_->Call(x.clear);
      const int id = x.table->item(r, 0)->text().toInt();
      // The reserved box needs the recipient's number together with the id; the other two take the
      // id alone.
      const Codes add = b == 2 ? phone_->Call(x.add, {id, x.table->item(r, 2)->text()})
                               : phone_->Call(x.add, {id});
      if (!add.ok()) return Report("삭제", add);
      Report("삭제", phone_->Call(x.del));
    });
    handlers_[box.event] = [this, b](const PhoneEvent& e) {
      SmsBox& x = boxes_[b];
      x.total = e.Int("nItemTotalCnt");
      // Rounds up: 23 messages give (23 + 9) / 10 = 3 pages. An empty box would give 0, so at
      // least one page is shown.
      const int pages = std::max(1, (x.total + kBoxPageSize - 1) / kBoxPageSize);
      // The page number is the one RequestSmsBox stored, as this handler takes only the total and
      // the rows from the event.
      x.pageLabel->setText(
          QStringLiteral("%1 / %2쪽 · 모두 %3건").arg(x.page).arg(pages).arg(x.total));
      FillTable(x.table, e.rows, x.columns);
    };
  }
  for (const char* ev :
       {"EventSMSSendBoxDelete", "EventSMSRecvBoxDelete", "EventSMSReserveBoxDelete"})
    handlers_[ev] = [this, ev](const PhoneEvent& e) {
      // Finds the box from the event name. "Reserve" contains neither "Send" nor "Recv", so it
      // falls through to 2. Capturing `ev` is enough because it points to a string literal.
      const int b = QString(ev).contains("Send") ? 0 : QString(ev).contains("Recv") ? 1 : 2;
      resultLabel_->setText(e.Int("nResult") == 0
                                ? QStringLiteral("%1건 삭제함").arg(e.Int("nDataCnt"))
                                : QStringLiteral("삭제 실패: %1").arg(e.Int("nResult")));
      // Takes out the rows whose ids the event reports, so the table is corrected without asking
      // for the list again. Counting down keeps the remaining indexes valid, since removing a row
      // only shifts those below it.
      for (const QVariantMap& r : e.rows)
        for (int i = boxes_[b].table->rowCount(); i-- > 0;)
          if (boxes_[b].table->item(i, 0)->text() == r["nSMSID"].toString())
            boxes_[b].table->removeRow(i);
    };
  return boxTabs_;
}

// The page is stored before the answer arrives, because the list handler shows it and the previous
// and next buttons count from it.
void MainWindow::RequestSmsBox(int box, int page) {
  SmsBox& x = boxes_[box];
  x.page = page;
  // The component is given a start position counted from 1 and a number of rows: page 1 asks for 1
  // and 10, page 3 for 21 and 10.
  Refresh("문자함", x.list, {(page - 1) * kBoxPageSize + 1, kBoxPageSize});
}

// Replaces the whole content of a table. `columns` gives the key for each column from the left, so
// it must match the headers; a key that a row lacks gives an empty cell. setItem deletes the item
// it replaces.
void MainWindow::FillTable(QTableWidget* t, const QVector<QVariantMap>& rows,
                           const QStringList& columns) {
  t->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < rows.size(); ++r)
    for (int c = 0; c < columns.size(); ++c) {
      QVariant v = rows[r].value(columns[c]);
      QString s = v.typeId() == QMetaType::Bool ? (v.toBool() ? "예" : "아니요") : v.toString();
      // Chosen by the ending of the key, so nPlayTime is caught too. That is harmless, since
      // ShowTime returns a short value such as "37" unchanged.
      if (columns[c].endsWith("Time")) s = ShowTime(s);
      t->setItem(r, c, new QTableWidgetItem(s));
    }
}

// Lists voice messages, fetches a chosen one as a WAV file and deletes entries. The message time
// serves as the key for both requests, so its raw form is kept beside the formatted cell text.
QWidget* MainWindow::BuildVoiceBoxPage() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  vbox_ = Table("vboxTable", {"남긴 시간", "보낸 사람", "길이(초)", "들음"});
  v->addWidget(vbox_);
  auto* row = new QHBoxLayout;
  auto* refresh = Button("새로 고침", "vboxRefresh");
  auto* play = Button("재생", "vboxPlay");
  auto* save = Button("WAV로 저장", "vboxSave");
  auto* del = Button("삭제", "vboxDelete");
  row->addWidget(refresh);
  row->addStretch();
  row->addWidget(play);
  row->addWidget(save);
  row->addWidget(del);
  v->addLayout(row);

  connect(refresh, &QPushButton::clicked, this, [this] {
    // Start of the day a number of days back, 90 by default, as 17 digits. On 2026-12-01 that is
    // "20260902" and nine zeros.
    const QString since = QDateTime::currentDateTime()
                              .addDays(-settings_->value("voice/days", 90).toInt())
                              .toString("yyyyMMdd") +
                          "000000000";
    Refresh("음성함", "VBox_List", {since});
  });
  // Shared by play and save, which both need the file first. The file is used as soon as the call
  // returns ok, without waiting for an event, unlike the preview on the voice message page.
  auto fetch = [this](bool playIt) {
    const int r = vbox_->currentRow();
    if (r < 0) return;
    // The cell shows the time with separators, so the value the component gave is taken from the
    // item data instead.
    const QString time = vbox_->item(r, 0)->data(Qt::UserRole).toString();
    // The name is built from the first 14 digits, so a message from 2026-12-01 09:30:00 becomes
    // voicebox-20261201093000.wav.
    const QString path = QDir(SaveFolder()).filePath("voicebox-" + Digits(time).left(14) + ".wav");
    const Codes c = phone_->Call("VBox_SaveFile", {time, path});
    if (!c.ok()) return Report("음성 받기", c);
    if (playIt)
      PlayOrSave(path, "음성함");
    else
      resultLabel_->setText("저장함: " + path);
  };
  connect(play, &QPushButton::clicked, this, [fetch] { fetch(true); });
  connect(save, &QPushButton::clicked, this, [fetch] { fetch(false); });
  connect(del, &QPushButton::clicked, this, [this] {
    const int r = vbox_->currentRow();
    if (r < 0) return;
    // Same order as in the message boxes: clear, add the one key, then delete. Rows leave the
    // table only when EventVBoxDelete confirms them.
    phone_->Call("VBox_Delete_ClearAll");
    const Codes add =
        phone_->Call("VBox_Delete_Add", {vbox_->item(r, 0)->data(Qt::UserRole).toString()});
    if (!add.ok()) return Report("삭제", add);
    Report("삭제", phone_->Call("VBox_Delete"));
  });
  handlers_["EventVBoxList"] = [this](const PhoneEvent& e) {
    FillTable(vbox_, e.rows, {"szCallTime", "szCallerPhone", "nPlayTime", "bRead"});
    // Has to follow FillTable, which creates new items; item data set earlier would be lost with
    // the old ones.
    for (int r = 0; r < e.rows.size(); ++r)
      vbox_->item(r, 0)->setData(Qt::UserRole, e.rows[r]["szCallTime"]);
    // Play, save and delete act on the current row, so choosing the first one lets them work
    // without a click in the table.
    if (!e.rows.isEmpty()) vbox_->selectRow(0);
  };
  handlers_["EventVBoxDelete"] = [this](const PhoneEvent& e) {
    for (const QVariantMap& d : e.rows)
      for (int i = vbox_->rowCount(); i-- > 0;)
        if (vbox_->item(i, 0)->data(Qt::UserRole) == d["szCallTime"]) vbox_->removeRow(i);
    resultLabel_->setText(QStringLiteral("음성 %1건 삭제함").arg(e.Int("nDataCnt")));
  };
  return page;
}

// Expects the file to be there already, so saving needs no further work and only the path is
// shown. Only the setting "save" turns playback off; "auto" or another value plays when an audio
// output exists.
void MainWindow::PlayOrSave(const QString& wavPath, const QString& what) {
  const bool wantPlay = settings_->value("voice/playback", "auto").toString() != "save";
  if (wantPlay && !QMediaDevices::audioOutputs().isEmpty()) {
    // The player and its output are made at the first playback and reused. Both belong to the
    // window, and a new source replaces the one playing before.
    if (!player_) {
      player_ = new QMediaPlayer(this);
      audio_ = new QAudioOutput(this);
      player_->setAudioOutput(audio_);
    }
    player_->setSource(QUrl::fromLocalFile(wavPath));
    player_->play();
    resultLabel_->setText(what + " 재생 중: " + QFileInfo(wavPath).fileName());
    return;
  }
  // No audio device here: the file stays where it was saved.
  resultLabel_->setText(what + " WAV로 저장함: " + wavPath);
}

// Composes spoken messages from text and lists those already sent. Previewing and sending are
// answered by events, so the buttons themselves only report that the request was taken.
QWidget* MainWindow::BuildVoiceMsgPage() {
  auto* page = new QWidget;
  auto* h = new QHBoxLayout(page);
  auto* compose = new QGroupBox("음성 메시지 보내기 (TTS)");
  auto* f = new QFormLayout(compose);
  vmSender_ = Edit("vmSender");
  vmTitle_ = Edit("vmTitle");
  vmRecipients_ = Edit("vmRecipients", "번호, 번호, …");
  vmText_ = new QPlainTextEdit;
  vmText_->setObjectName("vmText");
  f->addRow("보내는 사람", vmSender_);
  f->addRow("제목", vmTitle_);
  f->addRow("받는 사람", vmRecipients_);
  f->addRow("읽을 내용", vmText_);
  auto* br = new QHBoxLayout;
  auto* preview = Button("미리 듣기", "vmPreview");
  auto* send = Button("보내기", "vmSend");
  br->addWidget(preview);
  br->addWidget(send);
  f->addRow(br);
  h->addWidget(compose, 1);
  auto* list = new QGroupBox("보낸 음성 메시지");
  auto* lv = new QVBoxLayout(list);
  vmList_ = Table("vmTable", {"번호", "종류", "제목", "보낸 시간", "들음"});
  lv->addWidget(vmList_);
  auto* lr = new QHBoxLayout;
  auto* refresh = Button("새로 고침", "vmRefresh");
  auto* del = Button("삭제", "vmDelete");
  lr->addWidget(refresh);
  lr->addStretch();
  lr->addWidget(del);
  lv->addLayout(lr);
  h->addWidget(list, 1);

  connect(preview, &QPushButton::clicked, this, [this] {
    // Each preview asks for the same file name. Playback starts in the handler for
    // EventVoiceMsgPrelistenSaveFile, with the path that the event carries.
    const QString path = QDir(SaveFolder()).filePath("preview.wav");
    Report("미리 듣기",
           phone_->Call("VoiceMsg_Prelisten_SaveFile", {vmText_->toPlainText(), path}));
  });
  connect(send, &QPushButton::clicked, this, [this] {
    phone_->Call("VoiceMsg_Send_CalleePhone_ClearAll");
    // Empty parts are skipped, so "A,,B," gives the two recipients A and B, and blanks around each
    // number are trimmed. The first refused number ends the attempt before anything is sent.
    for (const QString& n : vmRecipients_->text().split(',', Qt::SkipEmptyParts)) {
      const Codes c = phone_->Call("VoiceMsg_Send_CalleePhone_Add", {n.trimmed()});
      if (!c.ok()) return Report(n.trimmed(), c);
    }
    Report("음성 메시지",
           phone_->Call("VoiceMsg_Send_TTS", {vmSender_->text(), vmTitle_->text(),
                                              vmText_->toPlainText(), 0, QString("")}));
  });
  connect(refresh, &QPushButton::clicked, this, [this] {
    const QString since =
        QDateTime::currentDateTime().addDays(-90).toString("yyyyMMdd") + "000000000";
    Refresh("음성 메시지 목록", "VoiceMsg_List", {since});
  });
  connect(del, &QPushButton::clicked, this, [this] {
    const int r = vmList_->currentRow();
    if (r < 0) return;
    phone_->Call("VoiceMsg_Delete_ClearAll");
    // Column 0 holds the message id as plain text, which is why it can be turned back into a
    // number here.
    phone_->Call("VoiceMsg_Delete_Add", {vmList_->item(r, 0)->text().toInt()});
    Report("삭제", phone_->Call("VoiceMsg_Delete"));
  });
  handlers_["EventVoiceMsgPrelistenSaveFile"] = [this](const PhoneEvent& e) {
    if (e.Int("nResult") == 0)
      PlayOrSave(e.Text("bstrSaveFilePath"), "미리 듣기");
    else
      resultLabel_->setText(
          QStringLiteral("미리 듣기 실패: %1 / %2").arg(e.Int("nResult")).arg(e.Int("nSubResult")));
  };
  handlers_["EventVoiceMsgSendTTS"] = [this](const PhoneEvent& e) {
    resultLabel_->setText(e.Int("nResult") == 0 ? QStringLiteral("음성 메시지 보냄")
                                                : QStringLiteral("음성 메시지 실패: %1 / %2")
                                                      .arg(e.Int("nResult"))
                                                      .arg(e.Int("nSubResult")));
  };
  handlers_["EventVoiceMsgList"] = [this](const PhoneEvent& e) {
    // The id must remain the first key, because both deleting a message and removing its row read
    // it from column 0.
    FillTable(vmList_, e.rows, {"nVoiceMsgID", "nVoiceMsgType", "szTitle", "szSendTime", "bRead"});
  };
  handlers_["EventVoiceMsgDelete"] = [this](const PhoneEvent& e) {
    for (const QVariantMap& d : e.rows)
      for (int i = vmList_->rowCount(); i-- > 0;)
        if (vmList_->item(i, 0)->text() == d["nVoiceMsgID"].toString()) vmList_->removeRow(i);
  };
  handlers_["EventVoiceMsgCompleteNoti"] = [this](const PhoneEvent& e) {
    notifier_->Notify("음성 메시지 완료", e.Text("bstrTitle"));
  };
  return page;
}

// Lets the user read and change how incoming calls are treated. Each group has its own apply
// button and request, so edits in one group are not sent by another, though several groups read
// the same forwarding numbers. Refresh loads the current values into the form.
QWidget* MainWindow::BuildConfigPage() {
  auto* page = new QWidget;
  auto* grid = new QGridLayout(page);
  // The numbers are the codes sent to the component and also those it reports back, so SelectData
  // can show a loaded setting in the same combo box.
  const QList<QPair<QString, int>> actions = {{"착신 전환", 1}, {"음성함", 2}, {"문자로 알림", 11}};
  const QList<QPair<QString, int>> ments = {{"기본", 2}, {"휴가", 3},  {"출장", 4},
                                            {"외근", 5}, {"회의", 13}, {"퇴근", 14}};

  auto* state = new QGroupBox("착신 상태");
  auto* sf = new QFormLayout(state);
  cfState_ = Combo("configState", {{"정상", 1}, {"수신 거부", 5}, {"부재중", 2}});
  cfAbsenceAction_ = Combo("configAbsenceAction", actions);
  cfMent_ = Combo("configMent", ments);
  cfForward_ = Edit("configForward", "착신 전환 번호");
  cfSmsForward_ = Edit("configSmsForward", "문자 받을 휴대폰");
  sf->addRow("상태", cfState_);
  sf->addRow("부재중 처리", cfAbsenceAction_);
  sf->addRow("안내 멘트", cfMent_);
  sf->addRow("전환 번호", cfForward_);
  sf->addRow("문자 번호", cfSmsForward_);
  auto* stateApply = Button("상태 적용", "configStateApply");
  sf->addRow(stateApply);
  grid->addWidget(state, 0, 0);

  auto* more = new QGroupBox("통화 중 · 로그아웃 · 무응답");
  auto* mf = new QFormLayout(more);
  cfBusy_ = Combo("configBusy",
                  {{"착신 전환", 1}, {"음성함", 2}, {"통화 중 안내", 9}, {"문자로 알림", 11}});
  cfOffline_ = Combo("configOffline",
                     {{"안내 없음", 0}, {"착신 전환", 1}, {"음성함", 2}, {"문자로 알림", 11}});
  auto* busyApply = Button("통화 중 적용", "configBusyApply");
  auto* offlineApply = Button("로그아웃 시 적용", "configOfflineApply");
  cfNoAnswer_ = new QCheckBox("무응답 시 착신 전환");
  cfNoAnswer_->setObjectName("configNoAnswer");
  cfNoAnswerPhone_ = Edit("configNoAnswerPhone", "전환 번호");
  cfNoAnswerSec_ = Combo("configNoAnswerSeconds",
                         {{"1초", 1}, {"5초", 5}, {"10초", 10}, {"15초", 15}, {"20초", 20}});
  auto* noAnswerApply = Button("무응답 적용", "configNoAnswerApply");
  cfMissCall_ = new QCheckBox("부재중 전화를 문자로 알림");
  cfMissCall_->setObjectName("configMissCall");
  cfMissPhone_ = Edit("configMissCallPhone", "휴대폰 번호");
  auto* missApply = Button("알림 적용", "configMissCallApply");
  // Puts a field and its apply button into one form row. The layout gives both widgets to the new
  // container, which the form then owns.
  auto pair = [](QWidget* a, QWidget* b) {
    auto* w = new QWidget;
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(a, 1);
    l->addWidget(b);
    return w;
  };
  mf->addRow("통화 중", pair(cfBusy_, busyApply));
  mf->addRow("로그아웃 상태", pair(cfOffline_, offlineApply));
  mf->addRow(cfNoAnswer_);
  mf->addRow("전환 번호", cfNoAnswerPhone_);
  mf->addRow("기다릴 시간", pair(cfNoAnswerSec_, noAnswerApply));
  mf->addRow(cfMissCall_);
  mf->addRow("알림 번호", pair(cfMissPhone_, missApply));
  grid->addWidget(more, 0, 1);

  auto* block = new QGroupBox("수신 차단 번호");
  auto* bv = new QVBoxLayout(block);
  cfBlocked_ = Table("configBlockedTable", {"번호", "메모"});
  bv->addWidget(cfBlocked_);
  auto* br = new QHBoxLayout;
  cfBlockNumber_ = Edit("configBlockNumber", "번호");
  cfBlockMemo_ = Edit("configBlockMemo", "메모");
  auto* blockAdd = Button("차단", "configBlockAdd");
  auto* blockDel = Button("차단 해제", "configBlockDelete");
  auto* blockList = Button("목록", "configBlockList");
  br->addWidget(cfBlockNumber_);
  br->addWidget(cfBlockMemo_);
  br->addWidget(blockAdd);
  br->addWidget(blockDel);
  br->addWidget(blockList);
  bv->addLayout(br);
  grid->addWidget(block, 1, 0);

  auto* ment = new QGroupBox("안내 멘트");
  auto* mentForm = new QFormLayout(ment);
  const char* mentNames[] = {"수신 거부", "부재중 기본", "휴가",     "출장",   "외근",
                             "회의",      "퇴근",        "로그아웃", "통화 중"};
  // The position of a text is its only identity. The labels here, the arguments of
  // CallConf_UserMent_Set and the names read in the EventCallConfUserMentGet handler must all keep
  // the same nine in the same order.
  for (int i = 0; i < 9; ++i) {
    cfMents_[i] = Edit(("configMent" + std::to_string(i + 1)).c_str());
    cfMents_[i]->setObjectName(QStringLiteral("configMent%1").arg(i + 1));
    mentForm->addRow(mentNames[i], cfMents_[i]);
  }
  auto* mr = new QHBoxLayout;
  auto* mentGet = Button("불러오기", "configMentGet");
  auto* mentSet = Button("저장", "configMentSet");
  mr->addWidget(mentGet);
  mr->addWidget(mentSet);
  mentForm->addRow(mr);
  grid->addWidget(ment, 1, 1);

  auto* bottom = new QHBoxLayout;
  cfSummary_ = new QLabel("현재 설정: 새로 고침을 누르세요");
  cfSummary_->setObjectName("configSummary");
  cfSummary_->setWordWrap(true);
  auto* refresh = Button("새로 고침", "configRefresh");
  bottom->addWidget(cfSummary_, 1);
  bottom->addWidget(refresh);
  grid->addLayout(bottom, 2, 0, 1, 2);

  connect(refresh, &QPushButton::clicked, this,
          [this] { Refresh("착신 설정", "CallConf_GetInfo", {}); });
  connect(stateApply, &QPushButton::clicked, this, [this] {
    const int s = cfState_->currentData().toInt();
    // Normal and reject take no arguments. The remaining choice, absence, sends the action with
    // both numbers and the announcement, whichever action is chosen.
    if (s == 1) return Report("정상", phone_->Call("CallConf_State_Normal"));
    if (s == 5) return Report("수신 거부", phone_->Call("CallConf_State_Reject"));
    Report("부재중", phone_->Call("CallConf_State_Absence",
                                  {cfAbsenceAction_->currentData().toInt(), cfForward_->text(),
                                   cfMent_->currentData().toInt(), cfSmsForward_->text()}));
  });
  connect(busyApply, &QPushButton::clicked, this, [this] {
    // Uses the forwarding and message numbers from the state group, since this group has no fields
    // of its own for them; the offline button does the same.
    Report("통화 중",
           phone_->Call("CallConf_CallBusy", {cfBusy_->currentData().toInt(), cfForward_->text(),
                                              cfSmsForward_->text()}));
  });
  connect(offlineApply, &QPushButton::clicked, this, [this] {
    Report("로그아웃 상태",
           phone_->Call("CallConf_Offline", {cfOffline_->currentData().toInt(), cfForward_->text(),
                                             cfSmsForward_->text()}));
  });
  connect(noAnswerApply, &QPushButton::clicked, this, [this] {
    Report("무응답", phone_->Call("CallConf_CallForward_NoAnswer",
                                  {cfNoAnswer_->isChecked() ? 1 : 0, cfNoAnswerPhone_->text(),
                                   cfNoAnswerSec_->currentData().toInt()}));
  });
  connect(missApply, &QPushButton::clicked, this, [this] {
    Report("부재중 알림", phone_->Call("CallConf_SMSForward_MissCall",
                                       {cfMissCall_->isChecked() ? 1 : 0, cfMissPhone_->text()}));
  });
  connect(blockList, &QPushButton::clicked, this,
          [this] { Report("차단 목록", phone_->Call("CallConf_Blocking_List")); });
  connect(blockAdd, &QPushButton::clicked, this, [this] {
    // The component's staging list is emptied so that one click blocks one number. The table is
    // not touched here; its row is added when EventCallConfBlocking arrives.
    phone_->Call("CallConf_Blocking_ClearAll");
    const Codes c =
        phone_->Call("CallConf_Blocking_Add", {cfBlockNumber_->text(), cfBlockMemo_->text()});
    if (!c.ok()) return Report("차단", c);
    Report("차단", phone_->Call("CallConf_Blocking"));
  });
  connect(blockDel, &QPushButton::clicked, this, [this] {
    const int r = cfBlocked_->currentRow();
    // A selected row wins over the typed number, which is used only when no row is current.
    const QString number = r >= 0 ? cfBlocked_->item(r, 0)->text() : cfBlockNumber_->text();
    phone_->Call("CallConf_Blocking_Delete_ClearAll");
    const Codes c = phone_->Call("CallConf_Blocking_Delete_Add", {number});
    if (!c.ok()) return Report("차단 해제", c);
    Report("차단 해제", phone_->Call("CallConf_Blocking_Delete"));
  });
  connect(mentGet, &QPushButton::clicked, this,
          [this] { Report("안내 멘트", phone_->Call("CallConf_UserMent_Get")); });
  connect(mentSet, &QPushButton::clicked, this, [this] {
    QVariantList texts;
    // Sends all nine texts, including those left empty, because each argument is recognised by its
    // position.
    for (QLineEdit* e : cfMents_) texts << e->text();
    Report("안내 멘트 저장", phone_->Call("CallConf_UserMent_Set", texts));
  });

  handlers_["EventCallConfGetInfo"] = [this](const PhoneEvent& e) {
    // A failed read changes only the summary, so the form keeps what the user had entered.
    if (e.Int("nResult") != 0) {
      cfSummary_->setText(QStringLiteral("설정을 읽지 못함: %1 / %2")
                              .arg(e.Int("nResult"))
                              .arg(e.Int("nSubResult")));
      return;
    }
    SelectData(cfState_, e.Int("nState"));
    SelectData(cfAbsenceAction_, e.Int("nState_Absence_CallAction"));
    SelectData(cfMent_, e.Int("nState_Absence_CallAction_VBox_Ment"));
    SelectData(cfOffline_, e.Int("nOffline_CallAction"));
    SelectData(cfBusy_, e.Int("nCallBusy_CallAction"));
    cfNoAnswer_->setChecked(e.Int("bCallForwardNoAnswerOpt") != 0);
    // The list has no entry for 2 seconds, so 2 is shown as the 1 second entry; otherwise
    // SelectData would leave the earlier choice standing. The summary below prints the reported
    // number itself.
    SelectData(cfNoAnswerSec_,
               e.Int("nCallForwardNoAnswerSecond") == 2 ? 1 : e.Int("nCallForwardNoAnswerSecond"));
    // One forwarding number is reported and goes into both the state group and the no-answer
    // group. The number for text messages is likewise put into two fields.
    cfForward_->setText(e.Text("bstrCallForwardPhone"));
    cfNoAnswerPhone_->setText(e.Text("bstrCallForwardPhone"));
    cfMissCall_->setChecked(e.Int("bMissCallSMSOpt") != 0);
    cfSmsForward_->setText(e.Text("bstrSMSForwardPhone"));
    cfMissPhone_->setText(e.Text("bstrSMSForwardPhone"));
    // The first arg call fills %1 to %4 in one step, and each later call fills the lowest marker
    // left, so %5 to %7 depend on the order of the calls. The names come from the combo boxes,
    // which is why those are set first.
    cfSummary_->setText(QStringLiteral("현재 설정: 상태 %1 · 부재중 %2 · 통화 중 %3 · 로그아웃 %4 "
                                       "· 무응답 %5 (%6초) · 전환 %7")
                            .arg(cfState_->currentText(), cfAbsenceAction_->currentText(),
                                 cfBusy_->currentText(), cfOffline_->currentText())
                            .arg(cfNoAnswer_->isChecked() ? "켜짐" : "꺼짐")
                            .arg(e.Int("nCallForwardNoAnswerSecond"))
                            .arg(e.Text("bstrCallForwardPhone")));
  };
  // These settings are answered by a plain result, so one handler serves them all. It does not
  // reload the form; the summary keeps its text until the next refresh.
  for (const char* ev :
       {"EventCallConfStateNormal", "EventCallConfStateReject", "EventCallConfStateAbsence",
        "EventCallConfOffline", "EventCallConfCallBusy", "EventCallConfCallForwardNoAnswer",
        "EventCallConfSMSForwardMissCall", "EventCallConfUserMentSet",
        "EventCallConfPermitCallRecvNoti"})
    handlers_[ev] = [this](const PhoneEvent& e) {
      resultLabel_->setText(e.Int("nResult") == 0 ? QStringLiteral("설정을 바꿨습니다")
                                                  : QStringLiteral("설정 실패: %1 / %2")
                                                        .arg(e.Int("nResult"))
                                                        .arg(e.Int("nSubResult")));
    };
  // Replaces the table with the full list, while the two handlers after it add or remove only the
  // rows named in their events.
  handlers_["EventCallConfBlockingList"] = [this](const PhoneEvent& e) {
    FillTable(cfBlocked_, e.rows, {"szBlockingPhone", "szBlockingMemo"});
  };
  handlers_["EventCallConfBlocking"] = [this](const PhoneEvent& e) {
    for (const QVariantMap& r : e.rows) {
      const int n = cfBlocked_->rowCount();
      cfBlocked_->insertRow(n);
      cfBlocked_->setItem(n, 0, new QTableWidgetItem(r["szBlockingPhone"].toString()));
      cfBlocked_->setItem(n, 1, new QTableWidgetItem(r["szBlockingMemo"].toString()));
    }
  };
  handlers_["EventCallConfBlockingDelete"] = [this](const PhoneEvent& e) {
    for (const QVariantMap& r : e.rows)
      for (int i = cfBlocked_->rowCount(); i-- > 0;)
        if (cfBlocked_->item(i, 0)->text() == r["szBlockingPhone"].toString())
          cfBlocked_->removeRow(i);
  };
  handlers_["EventCallConfUserMentGet"] = [this](const PhoneEvent& e) {
    const char* args[] = {"bstrReject",
                          "bstrAbsence_VBox_Basic",
                          "bstrAbsence_VBox_Vacation",
                          "bstrAbsence_VBox_BusinessTrip",
                          "bstrAbsence_VBox_WorkAway",
                          "bstrAbsence_VBox_Meeting",
                          "bstrAbsence_VBox_WorkOff",
                          "bstrOffline",
                          "bstrCallBusy"};
    // Reads the arguments by name in the order of the fields, so what is loaded here can be saved
    // again without moving a text to another slot.
    for (int i = 0; i < 9; ++i) cfMents_[i]->setText(e.Text(args[i]));
  };
  return page;
}

QWidget* MainWindow::BuildEventPage() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  eventLog_ = new QPlainTextEdit;
  eventLog_->setObjectName("eventLog");
  eventLog_->setReadOnly(true);
  // Caps the log at 5000 lines; the oldest are dropped first, so a long session does not grow
  // without limit.
  eventLog_->setMaximumBlockCount(5000);
  eventLog_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  v->addWidget(eventLog_);
  auto* clear = Button("지우기", "eventLogClear");
  v->addWidget(clear, 0, Qt::AlignRight);
  connect(clear, &QPushButton::clicked, eventLog_, &QPlainTextEdit::clear);
  return page;
}

// Single entry point for events from the phone. Each one is logged first, even if no handler is
// registered for it, and row data follows on indented lines.
void MainWindow::OnEvent(const PhoneEvent& e) {
  eventLog_->appendPlainText(QTime::currentTime().toString("HH:mm:ss.zzz ") + e.name + " " +
                             e.ArgsText());
  for (int r = 0; r < e.rows.size(); ++r) {
    QStringList cells;
    // The map is sorted by key, so the cells appear in alphabetical order and not in the order of
    // the table columns.
    for (auto it = e.rows[r].begin(); it != e.rows[r].end(); ++it)
      cells << it.key() + "=" + it.value().toString();
    eventLog_->appendPlainText(QStringLiteral("    row %1: ").arg(r) + cells.join(' '));
  }
  // One handler is kept per name, so registering a second for the same event would replace the
  // first. An event without a handler is only logged and passed on.
  if (auto it = handlers_.find(e.name); it != handlers_.end()) it.value()(e);
  // Emitted after the handler, so whoever listens finds the window already updated for this event.
  emit eventHandled(e);
}

}  // namespace deskphone
