/*
 * Loads the session settings from one section of an ini file into a plain struct. Each read passes
 * the field's current value as its fallback, so the struct's own initializers are the defaults for
 * missing keys, and a final pass replaces unusable numbers.
 */
#include "session/session_settings.h"

#include "platform/base/folders.h"
#include "platform/base/ini.h"

namespace vonaril {

std::string SessionSettingsPath() { return plat::SettingsFile(kSessionSettingsFile); }

SessionSettings ReadSessionSettings(const std::string& path) {
  SessionSettings s;
  if (path.empty()) return s;
  const char* sec = kSessionSettingsSection;
  s.serviceHost = plat::IniRead(path, sec, "ServiceHost", s.serviceHost);
  s.fallbackGateway = plat::IniRead(path, sec, "FallbackGateway", s.fallbackGateway);
  s.clientLoginPort = plat::IniReadInt(path, sec, "ClientLoginPort", s.clientLoginPort);
  s.clientLoginCaFile = plat::IniRead(path, sec, "ClientLoginCAFile", s.clientLoginCaFile);
  s.connectTimeoutMs = plat::IniReadInt(path, sec, "ConnectTimeoutMs", s.connectTimeoutMs);
  s.lookupTimeoutMs = plat::IniReadInt(path, sec, "LookupTimeoutMs", s.lookupTimeoutMs);
  s.browserCommand = plat::IniRead(path, sec, "BrowserCommand", s.browserCommand);
  // The fallbacks above cover only missing keys, so present values are checked here: port 70000
  // becomes 8443, 65535 stays.
  if (s.clientLoginPort <= 0 || s.clientLoginPort > 65535) s.clientLoginPort = 8443;
  if (s.connectTimeoutMs <= 0) s.connectTimeoutMs = 10000;
  if (s.lookupTimeoutMs <= 0) s.lookupTimeoutMs = 30000;
  return s;
}

}  // namespace vonaril
