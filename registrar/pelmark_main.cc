// Pelmark: registers the engine modules beside it with the registration tool
// and shows what it does in a small window that closes itself.
#include <QApplication>
#include <cstdio>
#include <cstring>

#include "platform/base/folders.h"
#include "platform/base/version.h"
#include "registrar/form2.h"

namespace {

void Usage(std::FILE* out) {
  std::fputs(
      "Usage: Pelmark [Qt options]\n"
      "Registers Lumetra.dll and Vonaril.dll from Pelmark's own folder with the\n"
      "registration tool, once with the 32-bit tool of a 64-bit system and once\n"
      "with the system tool, one command after another, and shows each outcome.\n"
      "The window closes itself after a second unless a registration failed.\n"
      "Settings: Pelmark.ini beside the program, section [Tools]:\n"
      "  Wow64Regsvr32   the 32-bit tool of a 64-bit system (default: none)\n"
      "  SystemRegsvr32  the system tool (default: regsvr32 beside Pelmark)\n"
      "A relative location is taken from Pelmark's folder. ZAV_EXE_DIR names\n"
      "another folder to take as Pelmark's own; the class registry is\n"
      "$ZAV_CLASS_REGISTRY (see regsvr32 --help).\n"
      "Exit status: 0 once the window has closed, 1 when the program's folder\n"
      "is unknown.\n",
      out);
  std::fputs(plat::FileLookupHelp(), out);
}

}  // namespace

// Help is answered before QApplication exists, so it needs no display, and before the folder is
// looked up. Arguments that are not help requests are left for Qt.
int main(int argc, char** argv) {
  plat::AnswerVersion(argc, argv, "Pelmark");
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h") ||
        !std::strcmp(argv[i], "/?")) {
      Usage(stdout);
      return 0;
    }
  }
  // An unknown folder ends the program before a window appears, since the settings are read
  // relative to it.
  const std::string folder = plat::ExeFolder();
  if (folder.empty()) {
    std::fputs("Pelmark: cannot tell the program's folder\n", stderr);
    return 1;
  }
  // QApplication must exist before the first widget. The form is declared after it and so is
  // destroyed first, and its destructor waits for commands still queued: the process can outlive
  // the visible window.
  QApplication app(argc, argv);
  pelmark::TForm2 form(pelmark::ReadRegistrarSettings(folder, plat::SettingsFile("Pelmark.ini")));
  form.show();
  // The status reflects only how the event loop ended; a failed registration is shown in the
  // window and does not change it.
  return app.exec() == 0 ? 0 : 1;
}
