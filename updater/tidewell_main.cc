// Tidewell: brings the installation beside it up to date, then starts the
// host program.
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/base/folders.h"
#include "platform/base/version.h"
#include "updater/main_window.h"
#include "updater/settings.h"
#include "updater/texts.h"

namespace {

// Goes to stdout when asked for with --help and to stderr after a bad option.
void Usage(std::FILE* out) {
  std::fprintf(out,
               "usage: Tidewell [--assume-yes | --assume-no] [--screenshot FILE]\n"
               "Compares the file server's version list with Version.ini in the program's\n"
               "folder, updates the changed files (window shown only then), and starts the\n"
               "host program. Settings: Tidewell.ini beside the program, section [Update].\n"
               "  --assume-yes   answer both questions with OK/Yes, without a message box\n"
               "  --assume-no    answer both questions with Cancel/No\n"
               "  --screenshot FILE  save a PNG of the window as the run ends\n"
               "  --help         this text\n"
               "Without a display, run with QT_QPA_PLATFORM=offscreen.\n");
  std::fputs(plat::FileLookupHelp(), out);
}

// Asks the kernel for the running file, so the answer holds even when the program was renamed or
// started through a link, where argv[0] could mislead.
std::string OwnName() {
  char buf[4096];
  // readlink adds no terminating zero, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "Tidewell";
  std::string path(buf, static_cast<size_t>(n));
  // "/opt/tw/Tidewell" gives "Tidewell". Without a slash, npos + 1 wraps to 0 and the whole text
  // is kept.
  return path.substr(path.rfind('/') + 1);
}

}  // namespace

int main(int argc, char** argv) {
  plat::AnswerVersion(argc, argv, "Tidewell");
  tidewell::Answers answers = tidewell::Answers::kAsk;
  std::string screenshot;
  // When both --assume options are given, the later one wins.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      Usage(stdout);
      return 0;
    } else if (a == "--assume-yes") {
      answers = tidewell::Answers::kYes;
    } else if (a == "--assume-no") {
      answers = tidewell::Answers::kNo;
    } else if (a == "--screenshot" && i + 1 < argc) {
      // Taken only when a file name follows; as the last argument, --screenshot ends in the usage
      // text and exit code 1.
      screenshot = argv[++i];
    } else {
      Usage(stderr);
      return 1;
    }
  }
  // The installation to update, with its version list and work folder: the
  // program's own folder, or the state folder of a system-wide Tidewell.
  const std::string folder = plat::StateFolder();
  const std::string settings = plat::SettingsFile(tidewell::kSettingsFile);
  if (folder.empty() || settings.empty()) {
    std::fprintf(stderr, "Tidewell: the program's folder is unknown\n");
    return 1;
  }
  // Qt sees only the program name, so it never interprets the options handled above. QApplication
  // keeps referring to both variables, so they must outlive app.
  int qt_argc = 1;
  char* qt_argv[] = {argv[0], nullptr};
  QApplication app(qt_argc, qt_argv);
  app.setApplicationName(
      QString::fromUtf8(tidewell::text::kAppTitle.data(), tidewell::text::kAppTitle.size()));
  // ReadSettings appends the file name itself, so it is cut off here: "/opt/tw/Tidewell.ini"
  // becomes "/opt/tw".
  tidewell::TfrmMain window(folder, tidewell::ReadSettings(settings.substr(0, settings.rfind('/'))),
                            {"Tidewell.exe", OwnName()}, answers);
  window.SetScreenshotPath(screenshot);
  // Set before Start, so that the run cannot finish without it. The code given to exit is what
  // exec returns, and so the process's exit code.
  window.SetOnFinished([&app](int code) { app.exit(code); });
  window.Start();
  return app.exec();
}
