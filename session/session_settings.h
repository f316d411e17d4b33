// The settings of the session engine, read from the component's settings file.
//
// The file is "Vonaril.ini", found by plat::SettingsFile (the host executable's
// folder, or the XDG folders for a system host or an interpreter),
// section "SERVICE", read with the private-profile functions once, when the
// engine is created. Missing keys take the defaults below.
//
//   ServiceHost       host of the operator's web service: gateway-address
//                     lookup (http, port 43212) and client login (https)
//                     default "localhost"
//   FallbackGateway   gateway address used when the lookup fails
//                     default "127.0.0.1"
//   ClientLoginPort   port of the HTTPS client login, default 8443
//   ClientLoginCAFile CA certificates (PEM) that the client login's server
//                     certificate must chain to; empty: the system's store.
//                     Verification of chain and host name is always on.
//                     On Windows (WinHTTP) only the system's store counts:
//                     a peer signed only by this file is refused.
//   ConnectTimeoutMs  TCP connect to the gateway, default 10000
//   LookupTimeoutMs   whole gateway-address lookup, default 30000
//   BrowserCommand    the program that shows pages to the user, with its
//                     arguments; %u the address, %w and %h the window size
//                     (see platform/ui/browser.h), default the platform's
//                     kDefaultBrowserCommand ("xdg-open %u" on Linux); an
//                     empty value starts no browser
//
// Plain value; ReadSessionSettings keeps no state and may run on any thread.
#pragma once

#include <string>

#include "platform/ui/browser.h"

namespace vonaril {

inline constexpr char kSessionSettingsFile[] = "Vonaril.ini";
inline constexpr char kSessionSettingsSection[] = "SERVICE";

struct SessionSettings {
  std::string serviceHost = "localhost";
  std::string fallbackGateway = "127.0.0.1";
  int clientLoginPort = 8443;
  std::string clientLoginCaFile;
  int connectTimeoutMs = 10000;
  int lookupTimeoutMs = 30000;
  std::string browserCommand = plat::ui::kDefaultBrowserCommand;
};

// plat::SettingsFile("Vonaril.ini"); empty when no folder is known.
std::string SessionSettingsPath();

// Reads the file at path (a missing file gives the defaults).
SessionSettings ReadSessionSettings(const std::string& path);

}  // namespace vonaril
