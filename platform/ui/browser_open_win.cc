// Opening a page on Windows: the template's program started with
// CreateProcessA, or, for the program name "start", the shell's "open" verb
// on the address (ShellExecuteA: the user's default browser).
#include "platform/base/wintypes.h"  // the system's headers, in their order
// after them:
#include <shellapi.h>

#include "platform/ui/browser.h"
#include "platform/ui/process.h"

namespace plat::ui {

int OpenBrowserWindow(const std::string& url, int width, int height, const std::string& command) {
  std::optional<std::vector<std::string>> argv = BrowserArguments(url, width, height, command);
  if (!argv) return -1;
  if (argv->size() == 2 && (*argv)[0] == kShellOpenProgram) {
    // Results above 32 are success (the documented rule of ShellExecute).
    const auto rc = reinterpret_cast<INT_PTR>(
        ShellExecuteA(nullptr, "open", (*argv)[1].c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return rc > 32 ? 0 : -1;
  }
  return StartDetached(*argv) == 0 ? 0 : -1;
}

}  // namespace plat::ui
