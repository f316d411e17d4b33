/*
 * Fills a CapSettings that starts at its defaults and is returned untouched when no settings file
 * path is available.
 */
#include "capclient/cap_settings.h"

#include <algorithm>

#include "platform/base/folders.h"
#include "platform/base/ini.h"

namespace drovel {

CapSettings ReadCapSettings() {
  CapSettings s;
  const std::string file = plat::SettingsFile(kCapSettingsFile);
  if (file.empty()) return s;
  auto num = [&](const char* key, int def, int min) {
    // std::max only raises low values: ConnectTimeoutMs=20 gives 100, while 60000 passes
    // unchanged.
    return std::max(min, plat::IniReadInt(file, kCapSettingsSection, key, def));
  };
  s.applicationId = plat::IniRead(file, kCapSettingsSection, "ApplicationId", s.applicationId);
  s.connectTimeoutMs = num("ConnectTimeoutMs", s.connectTimeoutMs, 100);
  s.replyTimeoutMs = num("ReplyTimeoutMs", s.replyTimeoutMs, 50);
  s.sendTimeoutMs = num("SendTimeoutMs", s.sendTimeoutMs, 100);
  s.receiveWaitMs = num("ReceiveWaitMs", s.receiveWaitMs, 50);
  return s;
}

}  // namespace drovel
