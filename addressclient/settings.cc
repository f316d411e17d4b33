#include "addressclient/settings.h"

#include "platform/base/folders.h"
#include "platform/base/ini.h"

namespace adrona {

ClientOptions ReadSettings() {
  ClientOptions options;
  const std::string file = plat::SettingsFile(kSettingsFileName);
  if (file.empty()) {
    options.timing.timeout = std::chrono::seconds(kDefaultTimeoutSeconds);
    return options;
  }
  options.log_folder = plat::IniRead(file, "LOG", "Folder", "");
  // Without a folder of its own (a system program, an interpreter) the log
  // goes to the state folder rather than wherever the process was started.
  if (options.log_folder.empty() && !plat::UsesExeFolder())
    options.log_folder = plat::StateFolder();
  int seconds = plat::IniReadInt(file, "ENGINE", "TimeoutSeconds", kDefaultTimeoutSeconds);
  if (seconds < 1 || seconds > 300) seconds = kDefaultTimeoutSeconds;
  options.timing.timeout = std::chrono::seconds(seconds);
  return options;
}

}  // namespace adrona
