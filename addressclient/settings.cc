#include "addressclient/settings.h"

#include "platform/base/folders.h"
#include "platform/base/ini.h"

namespace adrona {

ClientOptions ReadSettings() {
  ClientOptions options;
  const std::string folder = plat::ExeFolder();
  if (folder.empty()) {
    options.timing.timeout = std::chrono::seconds(kDefaultTimeoutSeconds);
    return options;
  }
  const std::string file = plat::JoinPath(folder, kSettingsFileName);
  options.log_folder = plat::IniRead(file, "LOG", "Folder", "");
  int seconds = plat::IniReadInt(file, "ENGINE", "TimeoutSeconds", kDefaultTimeoutSeconds);
  if (seconds < 1 || seconds > 300) seconds = kDefaultTimeoutSeconds;
  options.timing.timeout = std::chrono::seconds(seconds);
  return options;
}

}  // namespace adrona
