// The library's settings file, "Adrona.ini", found by plat::SettingsFile (the
// folder of the host's executable, or the XDG folders for a system host):
//
//   [LOG]    Folder=          folder of Adrona.log; empty: the current folder
//                             (the state folder for a system host)
//   [ENGINE] TimeoutSeconds=10  connect, send and whole-reply time-out (1-300)
//
// A missing file or key gives the default; a time-out outside 1 to 300 gives
// 10. Read anew at every call (no cache); any thread.
#pragma once

#include <string>

#include "addressclient/engine_exchange.h"

namespace adrona {

inline constexpr char kSettingsFileName[] = "Adrona.ini";
inline constexpr int kDefaultTimeoutSeconds = 10;

struct ClientOptions {
  std::string log_folder;
  ExchangeTiming timing;
};

ClientOptions ReadSettings();

}  // namespace adrona
