// Opening a page: the browser program of the template, started detached.
#include "platform/ui/browser.h"
#include "platform/ui/process.h"

namespace plat::ui {

int OpenBrowserWindow(const std::string& url, int width, int height, const std::string& command) {
  std::optional<std::vector<std::string>> argv = BrowserArguments(url, width, height, command);
  if (!argv) return -1;
  return StartDetached(*argv) == 0 ? 0 : -1;
}

}  // namespace plat::ui
