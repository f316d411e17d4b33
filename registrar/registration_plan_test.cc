// The registrar's settings, command table and outcome lines.
#include "registrar/registration_plan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/base/ini.h"
#include "platform/base/scratch_dir.h"
#include "registrar/registration_outcome.h"

namespace pelmark {
namespace {

using Argv = std::vector<std::string>;

// Each row writes only the keys it has a value for. A null therefore tests the default, while ""
// tests a key that is present but blank, which must not fall back to the default.
TEST(RegistrarSettingsTest, DefaultsAndIniValues) {
  struct Case {
    const char* what;
    const char* wow64;   // written to the file when not null
    const char* system;  // likewise
    std::string wantWow64;
    std::string wantSystem;  // "@/" stands for the program folder
  };
  const Case cases[] = {
      {"no file", nullptr, nullptr, "", "@/regsvr32"},
      {"absolute kept", "/opt/wow/regsvr32", "/usr/lib/zav/regsvr32", "/opt/wow/regsvr32",
       "/usr/lib/zav/regsvr32"},
      {"relative from the program folder", "wow/regsvr32", "tools/regsvr32", "@/wow/regsvr32",
       "@/tools/regsvr32"},
      {"empty system value: no system tool", nullptr, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each row, so that no row reads the settings file of the one before.
    plat::ScratchDir dir;
    const std::string folder = dir.path();
    if (c.wow64) {
      ASSERT_TRUE(plat::IniWrite(folder + "/Pelmark.ini", "Tools", "Wow64Regsvr32", c.wow64));
    }
    if (c.system) {
      ASSERT_TRUE(plat::IniWrite(folder + "/Pelmark.ini", "Tools", "SystemRegsvr32", c.system));
    }
    // The folder is known only at run time, so the table marks it with "@". Only that character is
    // dropped: "@/regsvr32" becomes the folder followed by "/regsvr32". Text without the mark, ""
    // included, stays as it is.
    auto expand = [&](std::string v) { return v.rfind("@/", 0) == 0 ? folder + v.substr(1) : v; };
    RegistrarSettings s = ReadRegistrarSettings(folder);
    EXPECT_EQ(s.programFolder, folder);
    EXPECT_EQ(s.wow64Tool, expand(c.wantWow64));
    EXPECT_EQ(s.systemTool, expand(c.wantSystem));
  }
}

// A relative folder is resolved against the working folder, so the test moves there for the one
// call. The name ends in a slash to cover the trimming too: "app/" must come out as the absolute
// path of app without it.
TEST(RegistrarSettingsTest, RelativeProgramFolderBecomesAbsolute) {
  plat::ScratchDir dir;
  std::filesystem::create_directories(dir / "app");
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  RegistrarSettings s = ReadRegistrarSettings("app/");
  // Put back before the checks, because the working folder belongs to the whole process and later
  // tests would inherit the change.
  std::filesystem::current_path(old);
  EXPECT_EQ(s.programFolder, dir / "app");
  EXPECT_EQ(s.systemTool, dir / "app/regsvr32");
  // The modules are named by the absolute folder too, so the working folder
  // of whoever runs the commands does not matter.
  EXPECT_EQ(CommandsFor(ToolSlot::kSystem, s)[0].argv[2], dir / "app/Lumetra.dll");
}

// The two slots get different tool paths, so a mix-up of the settings fields would show in
// argv[0].
TEST(RegistrationCommandsTest, EachToolRegistersLumetraThenVonarilSilentlyByAbsolutePath) {
  // Filled in member order: program folder, 32-bit tool, system tool. closeWaitMs keeps its
  // default.
  const RegistrarSettings s{"/opt/app", "/opt/wow/regsvr32", "/opt/app/regsvr32"};
  struct Case {
    ToolSlot slot;
    std::string tool;
  };
  for (const Case& c : {Case{ToolSlot::kWow64, "/opt/wow/regsvr32"},
                        Case{ToolSlot::kSystem, "/opt/app/regsvr32"}}) {
    auto cmds = CommandsFor(c.slot, s);
    // An assertion rather than an expectation, since the lines below index both entries and must
    // not run on a shorter list.
    ASSERT_EQ(cmds.size(), 2u);
    EXPECT_EQ(cmds[0].module, "Lumetra.dll");
    EXPECT_EQ(cmds[0].argv, (Argv{c.tool, "/s", "/opt/app/Lumetra.dll"}));
    EXPECT_EQ(cmds[1].module, "Vonaril.dll");
    EXPECT_EQ(cmds[1].argv, (Argv{c.tool, "/s", "/opt/app/Vonaril.dll"}));
    for (const auto& cmd : cmds) {
      EXPECT_EQ(cmd.slot, c.slot);
      EXPECT_EQ(cmd.workingFolder, "/opt/app");
    }
  }
  // An absent tool still gives its commands; argv[0] empty says why they
  // cannot start.
  auto absent = CommandsFor(ToolSlot::kWow64, {"/opt/app", "", "/opt/app/regsvr32"});
  ASSERT_EQ(absent.size(), 2u);
  EXPECT_EQ(absent[0].argv[0], "");
}

// Checks the line for each outcome, with a failure by exit status and one by a kill (-1) worded
// differently, and then how NoneFailed judges mixed lists.
TEST(RegistrationOutcomeTest, LinesAndTheCloseRule) {
  const RegistrationCommand vonaril{ToolSlot::kSystem,
                                    "Vonaril.dll",
                                    {"/opt/app/regsvr32", "/s", "/opt/app/Vonaril.dll"},
                                    "/opt/app"};
  // With argv[0] empty there is no path to show, and the expected line has "-" in its place.
  const RegistrationCommand noTool{
      ToolSlot::kWow64, "Lumetra.dll", {"", "/s", "/opt/app/Lumetra.dll"}, "/opt/app"};
  struct Case {
    CommandResult result;
    std::string line;
  };
  const Case cases[] = {
      {{vonaril, Outcome::kRegistered, 0, {}}, "Vonaril.dll 등록 완료 (/opt/app/regsvr32)"},
      {{vonaril, Outcome::kFailed, 3, {}},
       "Vonaril.dll 등록 실패: 종료 코드 3 (/opt/app/regsvr32)"},
      {{vonaril, Outcome::kFailed, -1, {}},
       "Vonaril.dll 등록 실패: 비정상 종료 (/opt/app/regsvr32)"},
      {{noTool, Outcome::kNotStarted, 0, "설정 없음"},
       "Lumetra.dll 건너뜀: 등록 도구 없음, 설정 없음 (-)"},
  };
  for (const Case& c : cases) EXPECT_EQ(ResultLine(c.result), c.line);

  const CommandResult ok{vonaril, Outcome::kRegistered, 0, {}};
  const CommandResult skipped{noTool, Outcome::kNotStarted, 0, {}};
  const CommandResult failed{vonaril, Outcome::kFailed, 5, {}};
  // An empty list holds no failure, so the answer is true. Skipped commands leave it true, and one
  // failure between two successes is enough to make it false.
  EXPECT_TRUE(NoneFailed({}));
  EXPECT_TRUE(NoneFailed({skipped, skipped, ok, ok}));
  EXPECT_FALSE(NoneFailed({skipped, ok, failed, ok}));
}

}  // namespace
}  // namespace pelmark
