/*
 * Fills an UpdateSettings from the settings file of the given folder. A missing key leaves the
 * field at the value its struct declares, and numbers out of range are dropped in favour of it.
 * The rate window has no key here and keeps its default.
 */
#include "updater/settings.h"

#include "platform/base/folders.h"
#include "platform/base/ini.h"

namespace tidewell {

UpdateSettings ReadSettings(const std::string& folder) {
  const std::string file = plat::JoinPath(folder, kSettingsFile);
  const std::string s = kSettingsSection;
  UpdateSettings out;
  out.server = plat::IniRead(file, s, "Server", out.server);
  while (!out.server.empty() && out.server.back() == '/') out.server.pop_back();
  out.public_key = plat::IniRead(file, s, "PublicKey", "");
  out.allow_unsigned = plat::IniReadInt(file, s, "AllowUnsigned", 0) != 0;
  out.host_program = plat::IniRead(file, s, "HostProgram", out.host_program);
  out.launch_argument = plat::IniRead(file, s, "LaunchArgument", out.launch_argument);
  out.ca_file = plat::IniRead(file, s, "CAFile", "");
  // The file counts whole seconds, the fields milliseconds: 20 becomes 20000. Zero or less gives
  // the default, so no timeout can be switched off.
  auto seconds = [&](const char* key, long def_ms) {
    int v = plat::IniReadInt(file, s, key, static_cast<int>(def_ms / 1000));
    return v > 0 ? static_cast<long>(v) * 1000 : def_ms;
  };
  out.connect_timeout_ms = seconds("ConnectTimeoutSeconds", out.connect_timeout_ms);
  out.stall_timeout_ms = seconds("StallTimeoutSeconds", out.stall_timeout_ms);
  out.terminate_grace_ms = seconds("TerminateWaitSeconds", out.terminate_grace_ms);
  // -1 marks a missing key, because 0 is a real setting: no minimum.
  const int rate = plat::IniReadInt(file, s, "MinBytesPerSecond", -1);
  if (rate >= 0) out.min_bytes_per_second = rate;
  int mb = plat::IniReadInt(file, s, "MaxUnpackedMB", 1024);
  // Widened before the shift; as an int, 2048 MB would already overflow.
  if (mb > 0) out.max_unpacked_bytes = static_cast<std::uint64_t>(mb) << 20;
  return out;
}

}  // namespace tidewell
