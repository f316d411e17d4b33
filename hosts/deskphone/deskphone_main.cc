// deskphone: a desktop phone for a person, on the phone-manager component.
// deskphone [--progid PROGID] [--script FILE]; see the README.
#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QTextStream>
#include <cstdio>

#include "hosts/deskphone/main_window.h"
#include "hosts/deskphone/phone_object.h"
#include "hosts/deskphone/queue_bridge.h"
#include "hosts/deskphone/script_runner.h"
#include "platform/com/apartment.h"

namespace {
// Reads the options and the optional script, enters a single-threaded COM apartment on the main
// thread, and runs the phone window in Qt's event loop. The queue bridge and the phone object are
// made inside that apartment, and the window works on the phone. With a script, a runner drives
// the window and its final status ends the loop and becomes the exit status. Everything that uses
// the component is gone before the apartment is closed.
constexpr char kUsage[] =
    "usage: deskphone [--progid PROGID] [--script FILE]\n"
    "  --progid PROGID  the class to create (default Vonaril.Vonaril, or the\n"
    "                   setting component/progId)\n"
    "  --script FILE    drive the window from FILE, one action a line; exit\n"
    "                   status 0 done, 1 a wait ran out, 2 a bad line\n";
}

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setOrganizationName("deskphone");
  QApplication::setApplicationName("deskphone");
  QString script, progId;
  const QStringList args = QApplication::arguments();
  for (int i = 1; i < args.size(); ++i) {
    // An option given last, without its value, matches neither branch and ends in the usage text
    // with status 2.
    if (args[i] == "--script" && i + 1 < args.size()) {
      script = args[++i];
    } else if (args[i] == "--progid" && i + 1 < args.size()) {
      progId = args[++i];
    } else {
      std::fputs(kUsage, args[i] == "--help" ? stdout : stderr);
      return args[i] == "--help" ? 0 : 2;
    }
  }
  QStringList lines;
  // The script is read whole before COM or the window starts, so an unreadable file ends the
  // program with nothing to undo.
  if (!script.isEmpty()) {
    QFile f(script);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
      std::fprintf(stderr, "deskphone: cannot open %s\n", script.toLocal8Bit().constData());
      return 2;
    }
    QTextStream in(&f);
    in.setEncoding(QStringConverter::Utf8);
    while (!in.atEnd()) lines << in.readLine();
  }

  // The settings of the person: $XDG_CONFIG_HOME/deskphone/deskphone.ini.
  QSettings settings(QSettings::IniFormat, QSettings::UserScope, "deskphone", "deskphone");
  // The command line wins over the setting, and the setting over the built-in default.
  if (progId.isEmpty()) progId = settings.value("component/progId", "Vonaril.Vonaril").toString();

  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    std::fputs("deskphone: no apartment for this thread\n", stderr);
    return 2;
  }
  // Stays 2 unless the event loop runs and returns its own status.
  int status = 2;
  {
    // Declared before the phone so that it outlives it; the enclosing block destroys both before
    // CoUninitialize().
    deskphone::QueueBridge bridge;
    deskphone::PhoneObject phone;
    QString error;
    if (!bridge.ok()) {
      std::fputs("deskphone: the thread's queue has no readiness descriptor\n", stderr);
    } else if (!phone.Create(progId, &error)) {
      std::fprintf(stderr, "deskphone: cannot create %s: %s\n", progId.toLocal8Bit().constData(),
                   error.toLocal8Bit().constData());
    } else {
      deskphone::MainWindow window(&phone, &settings);
      window.show();
      std::unique_ptr<deskphone::ScriptRunner> runner;
      if (!script.isEmpty()) {
        runner = std::make_unique<deskphone::ScriptRunner>(&window, lines);
        // Makes exec() below return the script's status. QApplication::exit() takes effect only
        // while exec() runs, so finished has to come from the event loop and not from inside
        // Start().
        QObject::connect(runner.get(), &deskphone::ScriptRunner::finished, &app,
                         [&app](int s) { app.exit(s); });
        runner->Start();
      }
      status = app.exec();
      // The runner holds a pointer to the window and goes first; the phone is released while the
      // window still exists.
      runner.reset();
      phone.Release();
    }
  }
  CoUninitialize();
  return status;
}
