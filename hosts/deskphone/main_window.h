// The deskphone window: one tab per thing a person does with the phone
// service (sign-in and line, calls, call log, SMS, SMS boxes, voice box,
// voice messages, call configuration) and the event pane for support. The
// status bar always shows the login state and the line in use.
//
// Every widget a script drives has an object name (script_runner.h); the
// window never calls the object except through what a person clicks.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <functional>
#include <memory>

#include "hosts/deskphone/notifier.h"
#include "hosts/deskphone/phone_object.h"

class QMediaPlayer;
class QAudioOutput;

namespace deskphone {

// The login state in three words a person understands.
enum class LinkState { kNone, kConnected, kRelogging, kLost };
LinkState LinkStateOf(int state, int detail);
QString LoginStateText(int state, int detail);

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  // settings: the person's settings (XDG config); the window reads and
  // writes the last partner code and user id there, never a password.
  MainWindow(PhoneObject* phone, QSettings* settings, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Switches to a page by its script name (login, call, calllog, sms,
  // sms-sent, sms-recv, sms-reserved, voicebox, voicemsg, config, events)
  // and refreshes a list page as its refresh button would. False for an
  // unknown name.
  bool OpenPage(const QString& name);
  static QStringList PageNames();

  LinkState linkState() const { return link_; }
  Notifier* notifier() const { return notifier_; }
  // Where WAV files go when there is no audio device (or for "save").
  QString SaveFolder() const;

 signals:
  // Every event, after the window has handled it.
  void eventHandled(const deskphone::PhoneEvent& event);

 private:
  QWidget* BuildLoginPage();
  QWidget* BuildCallPage();
  QWidget* BuildCallLogPage();
  QWidget* BuildSmsPage();
  QWidget* BuildSmsBoxPage();
  QWidget* BuildVoiceBoxPage();
  QWidget* BuildVoiceMsgPage();
  QWidget* BuildConfigPage();
  QWidget* BuildEventPage();

  void OnEvent(const PhoneEvent& e);
  void Report(const QString& what, const Codes& c);
  // A list request, asked once more a second later when it came too soon.
  void Refresh(const QString& what, const char* member, const QVariantList& args);
  void SetLoginState(int state, int detail);
  void AddCallLogRow(const QString& time, const QString& direction, const QString& caller,
                     const QString& callee, const QString& result);
  void UpdateSmsCounter();
  void RequestSmsBox(int box, int page);
  void PlayOrSave(const QString& wavPath, const QString& what);
  static void FillTable(QTableWidget* t, const QVector<QVariantMap>& rows,
                        const QStringList& columns);

  PhoneObject* phone_;
  QSettings* settings_;
  QTabWidget* tabs_ = nullptr;
  QLabel* banner_ = nullptr;
  Notifier* notifier_ = nullptr;
  QLabel* stateLabel_ = nullptr;
  QLabel* lineLabel_ = nullptr;
  QLabel* resultLabel_ = nullptr;
  LinkState link_ = LinkState::kNone;
  QHash<QString, std::function<void(const PhoneEvent&)>> handlers_;

  // Sign-in and line.
  QLineEdit *partnerCode_, *partnerPassword_, *userId_, *userPassword_;
  QComboBox *connectOpt_, *idType_;
  QCheckBox* autoRelogin_;
  QListWidget* phoneList_;
  // Calls.
  QLineEdit* dialNumber_;
  QLabel* callStatus_;
  QLineEdit* confNumber_;
  QListWidget* confList_;
  QTableWidget* callLog_;
  // SMS.
  QListWidget* smsRecipients_;
  QLineEdit* smsRecipient_;
  QPlainTextEdit* smsText_;
  QLabel *smsCounter_, *smsLimits_;
  QDateTimeEdit* smsReserveTime_;
  struct SmsBox {
    const char* list;
    const char* clear;
    const char* add;
    const char* del;
    const char* event;
    QStringList columns;
    QTableWidget* table = nullptr;
    QLabel* pageLabel = nullptr;
    int page = 1;
    int total = 0;
  };
  SmsBox boxes_[3];
  QTabWidget* boxTabs_ = nullptr;
  // Voice box and voice messages.
  QTableWidget* vbox_;
  QTableWidget* vmList_;
  QLineEdit *vmSender_, *vmTitle_, *vmRecipients_;
  QPlainTextEdit* vmText_;
  QMediaPlayer* player_ = nullptr;
  QAudioOutput* audio_ = nullptr;
  // Call configuration.
  QComboBox *cfState_, *cfAbsenceAction_, *cfMent_, *cfBusy_, *cfOffline_, *cfNoAnswerSec_;
  QLineEdit *cfForward_, *cfSmsForward_, *cfNoAnswerPhone_, *cfMissPhone_;
  QCheckBox *cfNoAnswer_, *cfMissCall_;
  QTableWidget* cfBlocked_;
  QLineEdit *cfBlockNumber_, *cfBlockMemo_;
  QLineEdit* cfMents_[9];
  QLabel* cfSummary_;
  // Support.
  QPlainTextEdit* eventLog_;
};

}  // namespace deskphone
