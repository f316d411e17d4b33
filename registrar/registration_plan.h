// What Pelmark registers and with which tool: the settings file and the table
// of the four registration commands.
//
// The registration tool is run twice per module: once as the 32-bit tool of a
// 64-bit system and once as the system's own tool. On this platform both are
// locations read from Pelmark.ini beside the program:
//
//   [Tools]
//   Wow64Regsvr32=            ; absent by default: no such tool here
//   SystemRegsvr32=regsvr32   ; the regsvr32 beside Pelmark
//
// A relative location is taken from the program's folder, never from the
// working folder or PATH; an empty one means the tool does not exist. The
// modules are named by absolute path in the program's folder (the tool maps
// "X.dll" to libX.so beside it), so a library planted in whatever folder
// Pelmark was started from is never loaded.
//
// Plain functions over values; any thread may call.
#pragma once

#include <string>
#include <vector>

namespace pelmark {

// The two tool locations of the program.
enum class ToolSlot { kWow64, kSystem };

struct RegistrarSettings {
  std::string programFolder;  // where the modules and Pelmark.ini are
  std::string wow64Tool;      // absolute path, or empty: the tool does not exist
  std::string systemTool;     // likewise
  // What closing the window may still wait for the queued commands, in all.
  int closeWaitMs = 30000;
};

// Reads settingsFile, by default <programFolder>/Pelmark.ini (a missing file
// gives the defaults). Relative tool locations are taken from programFolder.
RegistrarSettings ReadRegistrarSettings(const std::string& programFolder,
                                        const std::string& settingsFile = {});

// One run of the registration tool.
struct RegistrationCommand {
  ToolSlot slot;
  std::string module;             // "Vonaril.dll", as the user knows it
  std::vector<std::string> argv;  // tool, "/s", absolute module path; argv[0] empty: no tool
  std::string workingFolder;      // the program folder
};

// The commands of one tool location in the order they run: Lumetra.dll, then
// Vonaril.dll.
std::vector<RegistrationCommand> CommandsFor(ToolSlot slot, const RegistrarSettings& settings);

}  // namespace pelmark
