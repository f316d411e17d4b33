/*
 * Turns the settings file into tool locations, and those into argument vectors for the
 * registration tool. One table ties each tool slot to its ini key, its default and the settings
 * field that holds it. ReadRegistrarSettings fills the fields through that table and CommandsFor
 * reads them back through it, so both follow the same rows.
 */
#include "registrar/registration_plan.h"

#include <filesystem>

#include "platform/base/folders.h"
#include "platform/base/ini.h"

namespace pelmark {

namespace {

constexpr const char* kSettingsFile = "Pelmark.ini";
constexpr const char* kSection = "Tools";

// The modules each tool location registers, in order.
constexpr const char* kModules[] = {"Lumetra.dll", "Vonaril.dll"};

struct SlotSetting {
  ToolSlot slot;
  const char* key;
  const char* defaultValue;
  std::string RegistrarSettings::*field;
};

constexpr SlotSetting kSlots[] = {
    {ToolSlot::kWow64, "Wow64Regsvr32", "", &RegistrarSettings::wow64Tool},
    {ToolSlot::kSystem, "SystemRegsvr32", "regsvr32", &RegistrarSettings::systemTool},
};

// An empty location is returned as it is: joined to the folder it would no longer mean that the
// tool does not exist.
std::string InProgramFolder(const std::string& folder, const std::string& location) {
  if (location.empty() || location[0] == '/') return location;
  return plat::JoinPath(folder, location);
}

}  // namespace

// The folder is made absolute first because the default file path and the relative tool locations
// are built from it. Trailing slashes are cut, but the root "/" keeps its own.
RegistrarSettings ReadRegistrarSettings(const std::string& programFolder,
                                        const std::string& settingsFile) {
  RegistrarSettings s;
  // ZAV_EXE_DIR may name the folder relative to where we were started; the
  // commands must not depend on that folder.
  s.programFolder = std::filesystem::absolute(programFolder).lexically_normal().string();
  while (s.programFolder.size() > 1 && s.programFolder.back() == '/') s.programFolder.pop_back();
  const std::string file =
      settingsFile.empty() ? plat::JoinPath(s.programFolder, kSettingsFile) : settingsFile;
  for (const SlotSetting& slot : kSlots)
    s.*slot.field = InProgramFolder(s.programFolder,
                                    plat::IniRead(file, kSection, slot.key, slot.defaultValue));
  return s;
}

std::vector<RegistrationCommand> CommandsFor(ToolSlot slot, const RegistrarSettings& settings) {
  // An empty tool still gives one command per module; CRegistrationRunner reports each as not
  // started.
  std::string tool;
  for (const SlotSetting& s : kSlots)
    if (s.slot == slot) tool = settings.*s.field;
  std::vector<RegistrationCommand> out;
  for (const char* module : kModules)
    out.push_back({slot,
                   module,
                   {tool, "/s", plat::JoinPath(settings.programFolder, module)},
                   settings.programFolder});
  return out;
}

}  // namespace pelmark
