// The settings of the CAP library, read from "Drovel.ini" (plat::SettingsFile:
// the host executable's folder, or the XDG folders for a system host), section
// "CAP", when a session is created (each Login). Missing keys take the
// defaults below; numbers below their minimum take the minimum.
//
//   ApplicationId     the application id sent in the session commands,
//                     default "khiyehmQXKPfgabc"
//   ConnectTimeoutMs  TCP connect to the CAP server, default 10000 (min 100)
//   ReplyTimeoutMs    time for each whole reply during the login, counted
//                     from its request's send, default 2000 (min 50)
//   SendTimeoutMs     longest wait for the socket to take a document,
//                     default 5000 (min 100)
//   ReceiveWaitMs     wait of the receive loop before it checks the
//                     keep-alive, default 30000 (min 50)
//
// Plain value; ReadCapSettings keeps no state and may run on any thread.
#pragma once

#include <string>

namespace drovel {

inline constexpr char kCapSettingsFile[] = "Drovel.ini";
inline constexpr char kCapSettingsSection[] = "CAP";

struct CapSettings {
  std::string applicationId = "khiyehmQXKPfgabc";
  int connectTimeoutMs = 10000;
  int replyTimeoutMs = 2000;
  int sendTimeoutMs = 5000;
  int receiveWaitMs = 30000;
};

// From plat::SettingsFile("Drovel.ini") (defaults when the folder or file is missing).
CapSettings ReadCapSettings();

}  // namespace drovel
