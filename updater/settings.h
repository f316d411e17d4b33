// Tidewell.ini, beside the program, section [Update].
//
// Read once at start with the private-profile functions; every key has a
// default (see README.md). The file server's base address keeps no trailing
// '/'; the paths "/NewDown/..." are appended to it.
#pragma once

#include <cstdint>
#include <string>

namespace tidewell {

inline constexpr char kSettingsFile[] = "Tidewell.ini";
inline constexpr char kSettingsSection[] = "Update";
inline constexpr char kDefaultServer[] = "http://update.norumi.example";
inline constexpr char kDefaultHostProgram[] = "voskmain";
inline constexpr char kDefaultLaunchArgument[] = "TWUPD-2F9C41A7E3";

struct UpdateSettings {
  std::string server = kDefaultServer;
  std::string public_key;  // base64 of the raw Ed25519 key; empty: none
  bool allow_unsigned = false;
  std::string host_program = kDefaultHostProgram;
  std::string launch_argument = kDefaultLaunchArgument;
  std::string ca_file;              // empty: the system's CA store
  long connect_timeout_ms = 15000;  // ConnectTimeoutSeconds
  long stall_timeout_ms = 30000;    // StallTimeoutSeconds
  // A transfer that brings fewer bytes than this per second, over any stretch
  // of min_rate_window_ms, ends (0: no minimum).
  long min_bytes_per_second = 1024;  // MinBytesPerSecond
  long min_rate_window_ms = 30000;
  std::uint64_t max_unpacked_bytes = std::uint64_t{1024} << 20;  // MaxUnpackedMB
  long terminate_grace_ms = 5000;                                // TerminateWaitSeconds
};

UpdateSettings ReadSettings(const std::string& folder);

}  // namespace tidewell
