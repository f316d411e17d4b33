/*
 * Exercises the file-backed class registry through real files: parsing and serializing, adding and
 * removing class and type library keys, locked updates from several threads, and the merge of a
 * user's file with drop-in files. Most tests build a ClassRegistration with the fixture's helper,
 * apply it inside an UpdateRegistry callback, then load the file again and query the fresh
 * snapshot, so that what was written to disk is checked and not just the object in memory. Tests
 * that depend on environment variables change them for the whole process, so they must not run
 * beside other threads that read the environment.
 */
#include "platform/com/class_registry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/base/folders.h"

namespace {

using namespace plat::com;
namespace fs = std::filesystem;

// Gives each test a folder of its own under the temporary directory. The process id and the test
// name are both part of the folder name, so test programs running at the same time do not share a
// registry file or its lock.
class ClassRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("class_registry_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    file_ = (dir_ / "sub" / "classes.reg").string();  // folders are created on write
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Derives a whole registration from one number and one name. Class(0xAAAA0001, "Mine.Thing")
  // gets the ProgID "Mine.Thing.1", the version-independent ProgID "Mine.Thing", the module
  // "/opt/zav/libMine.Thing.so" and a type library id starting with 0xAAAA0002. Since the type
  // library takes d1 + 1, an id built by hand next to it has to start further on, as the
  // 0xAAAA0003 of IMine does.
  static ClassRegistration Class(DWORD d1, const char* prog) {
    ClassRegistration c;
    c.clsid = {d1, 0x1111, 0x4222, {0x83, 0x33, 0, 0, 0, 0, 0, 1}};
    c.description = std::string(prog) + " Class";
    c.progId = std::string(prog) + ".1";
    c.versionIndependentProgId = prog;
    c.modulePath = "/opt/zav/lib" + std::string(prog) + ".so";
    c.typeLib = GUID{d1 + 1, 0, 0, {0}};
    return c;
  }

  fs::path dir_;
  std::string file_;
};

TEST_F(ClassRegistryTest, KeysAndValuesRoundTripWithoutRegardToCase) {
  Registry reg;
  // The value holds a backslash, quotes and a line break, each of which would end or split a line
  // of the text format if Serialize wrote it unescaped.
  reg.SetValue("CLSID\\{A}\\InprocServer32", "", "C:\\odd \"path\"\nnext");
  // Same key in another case: it must join the key above, not make a second one. The first
  // spelling is the one kept, which is why SubKeys is expected to report "InprocServer32" further
  // down.
  reg.SetValue("clsid\\{a}\\inprocserver32", "ThreadingModel", "Apartment");
  reg.CreateKey("CLSID\\{A}\\Programmable");
  Registry back = Registry::Parse(reg.Serialize());
  EXPECT_EQ(back.GetValue("Clsid\\{A}\\InprocServer32"), "C:\\odd \"path\"\nnext");
  EXPECT_EQ(back.GetValue("CLSID\\{A}\\InprocServer32", "threadingmodel"), "Apartment");
  EXPECT_EQ(back.GetValue("CLSID\\{A}\\InprocServer32", "@"),
            back.GetValue("CLSID\\{A}\\InprocServer32"));
  EXPECT_TRUE(back.KeyExists("CLSID"));  // parents exist
  EXPECT_EQ(back.SubKeys("CLSID\\{A}"),
            (std::vector<std::string>{"InprocServer32", "Programmable"}));
  // A key made by CreateKey has no default value, and GetValue reports that as nullopt, which is
  // distinct from an empty string.
  EXPECT_FALSE(back.GetValue("CLSID\\{A}\\Programmable"));

  // Hand-edited text: comments, junk lines and unquoted values.
  Registry loose = Registry::Parse("; note\njunk\n[A\\B]\nx = plain \n=novalue\n[]\ny=1\n");
  // The unquoted value loses the blanks around it, and the junk lines do not end the parse. The
  // empty section header does end the section before it, so y=1 must not land in A\B.
  EXPECT_EQ(loose.GetValue("a\\b", "X"), "plain");
  EXPECT_FALSE(loose.GetValue("a\\b", "y"));
}

TEST_F(ClassRegistryTest, UnregisteringOneClassLeavesAnotherUntouched) {
  ClassRegistration mine = Class(0xAAAA0001, "Mine.Thing");
  ClassRegistration other = Class(0xBBBB0002, "Other.Thing");
  // The library id is the one the class refers to, so the class's TypeLib value and the TypeLib
  // key agree. The language id 0 becomes the "0" part of the path checked below, "\1.2\0\win32".
  TypeLibRegistration lib{
      *mine.typeLib,           "1.2",           0,
      "Mine 1.2 Type Library", mine.modulePath, {{IID{0xAAAA0003, 0, 0, {0}}, "IMine"}}};
  ASSERT_EQ(UpdateRegistry(
                [&](Registry& r) {
                  AddClassKeys(r, other);
                  AddClassKeys(r, mine);
                  AddTypeLibKeys(r, lib);
                  return true;
                },
                file_),
            S_OK);
  // A snapshot: the later update does not change it, so it can serve as the reference for the
  // other class's values at the end.
  Registry before = LoadRegistry(file_);
  const std::string mineKey = "CLSID\\" + FormatGuid(mine.clsid);
  EXPECT_EQ(before.GetValue(mineKey + "\\InprocServer32", "ThreadingModel"), "Apartment");
  EXPECT_EQ(before.GetValue("Mine.Thing\\CurVer"), "Mine.Thing.1");
  EXPECT_EQ(before.GetValue("Mine.Thing.1\\CLSID"), FormatGuid(mine.clsid));
  EXPECT_EQ(before.GetValue("TypeLib\\" + FormatGuid(lib.libid) + "\\1.2\\0\\win32"),
            mine.modulePath);
  EXPECT_TRUE(before.KeyExists(mineKey + "\\Programmable"));

  // A ProgID that another class took over is not this class's to remove.
  ASSERT_EQ(UpdateRegistry(
                [&](Registry& r) {
                  // The takeover happens in the same change, before the removal, so
                  // RemoveClassKeys has to look at the CLSID value stored now. Mine.Thing.1 names
                  // the other class and stays; Mine.Thing still names this one and goes.
                  r.SetValue("Mine.Thing.1\\CLSID", "", FormatGuid(other.clsid));
                  RemoveClassKeys(r, mine);
                  RemoveTypeLibKeys(r, lib);
                  return true;
                },
                file_),
            S_OK);
  Registry after = LoadRegistry(file_);
  EXPECT_FALSE(after.KeyExists(mineKey));
  EXPECT_FALSE(after.KeyExists("Mine.Thing"));
  EXPECT_TRUE(after.KeyExists("Mine.Thing.1"));
  // 1.2 was the only version registered, so the library's own key goes along with it.
  EXPECT_FALSE(after.KeyExists("TypeLib\\" + FormatGuid(lib.libid)));
  EXPECT_FALSE(after.KeyExists("Interface\\" + FormatGuid(lib.interfaces[0].iid)));
  EXPECT_TRUE(after.KeyExists("CLSID"));
  const std::string otherKey = "CLSID\\" + FormatGuid(other.clsid);
  // The empty string stands for the class key itself. Comparing with the earlier snapshot covers
  // the description, module path, ProgID and type library of the class that was not removed.
  for (const char* sub : {"", "\\InprocServer32", "\\ProgID", "\\TypeLib"})
    EXPECT_EQ(after.GetValue(otherKey + sub), before.GetValue(otherKey + sub)) << sub;
  EXPECT_EQ(after.GetValue("Other.Thing\\CLSID"), FormatGuid(other.clsid));
}

TEST_F(ClassRegistryTest, RegistrationReplacesTheClassKeyWhole) {
  ClassRegistration c = Class(0xCCCC0001, "Re.Thing");
  ASSERT_EQ(UpdateRegistry(
                [&](Registry& r) {
                  AddClassKeys(r, c);
                  // A subkey that AddClassKeys does not write itself. It would survive the second
                  // registration if the new keys were merged into the old ones.
                  r.SetValue("CLSID\\" + FormatGuid(c.clsid) + "\\Stale", "", "x");
                  return true;
                },
                file_),
            S_OK);
  c.modulePath = "/new/libRe.so";
  ASSERT_EQ(UpdateRegistry(
                [&](Registry& r) {
                  AddClassKeys(r, c);
                  return true;
                },
                file_),
            S_OK);
  Registry reg = LoadRegistry(file_);
  EXPECT_FALSE(reg.KeyExists("CLSID\\" + FormatGuid(c.clsid) + "\\Stale"));
  EXPECT_EQ(reg.GetValue("CLSID\\" + FormatGuid(c.clsid) + "\\InprocServer32"), "/new/libRe.so");
}

TEST_F(ClassRegistryTest, UpdatesAreAtomicAndDoNotLoseEachOther) {
  // A change that declines leaves the file byte for byte.
  ASSERT_EQ(UpdateRegistry(
                [](Registry& r) {
                  r.SetValue("K", "a", "1");
                  return true;
                },
                file_),
            S_OK);
  std::string text;
  ASSERT_TRUE(plat::ReadFile(file_, text));
  ASSERT_EQ(UpdateRegistry(
                [](Registry& r) {
                  // The deletion touches only the Registry handed to the callback. Returning false
                  // discards it, and the update still reports S_OK, since declining is not a
                  // failure.
                  r.DeleteTree("K");
                  return false;
                },
                file_),
            S_OK);
  std::string again;
  ASSERT_TRUE(plat::ReadFile(file_, again));
  EXPECT_EQ(again, text);

  // Four threads make ten updates each, 40 values in all. Every update has to read the file under
  // the lock: if two writers started from the same contents, the one that replaced the file last
  // would drop the other's value.
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w)
    writers.emplace_back([&, w] {
      for (int k = 0; k < 10; ++k)
        UpdateRegistry(
            [&](Registry& r) {
              r.SetValue("W" + std::to_string(w), std::to_string(k), "v");
              return true;
            },
            file_);
    });
  for (auto& t : writers) t.join();
  Registry reg = LoadRegistry(file_);
  for (int w = 0; w < 4; ++w)
    for (int k = 0; k < 10; ++k)
      EXPECT_TRUE(reg.GetValue("W" + std::to_string(w), std::to_string(k))) << w << "/" << k;
  // Only the file and its lock remain: no half-written file beside it.
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(fs::path(file_).parent_path()))
    names.push_back(e.path().filename().string());
  // Directory iteration has no defined order, so the names are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"classes.reg", "classes.reg.lock"}));

  // /dev/null is a device, not a folder, so nothing can be created below it, not even by root,
  // whom file permissions would not stop.
  EXPECT_EQ(UpdateRegistry([](Registry&) { return true; }, "/dev/null/classes.reg"),
            REGDB_E_WRITEREGDB);
}

// What lookups see: the per-user file first, then the drop-ins in name order.
TEST_F(ClassRegistryTest, DropInsFillWhatThePerUserFileLacks) {
  const fs::path dropIns = dir_ / "classes.d";
  fs::create_directories(dropIns);
  // Writes a registration as a drop-in through the same Serialize that the per-user file uses. The
  // lambda returns nothing because ASSERT_TRUE can only be used in a void function.
  auto writeDropIn = [&](const std::string& name, const ClassRegistration& cls) {
    Registry reg;
    AddClassKeys(reg, cls);
    ASSERT_TRUE(plat::WriteFileAtomic((dropIns / name).string(), reg.Serialize()));
  };
  ClassRegistration a = Class(0xA0, "Alpha");
  // With the drop-in in classes.d, "../lib" leads to lib beside that folder, hence the expected
  // dir_/lib/libAlpha.so.
  a.modulePath = "../lib/libAlpha.so";  // relative: from the drop-in's folder
  writeDropIn("10-alpha.reg", a);
  ClassRegistration b = Class(0xB0, "Beta");
  writeDropIn("20-beta.reg", b);
  // A different class id with the same ProgIDs. Since 10-alpha.reg sorts before 30-shadow.reg,
  // Alpha\CLSID must keep naming the first class.
  ClassRegistration shadow = Class(0xC0, "Alpha");  // claims Alpha's ProgID later
  writeDropIn("30-shadow.reg", shadow);
  ClassRegistration ignored = Class(0xD0, "Delta");
  Registry old;
  AddClassKeys(old, ignored);
  // The name does not end in ".reg", so this leftover of a package upgrade must not register
  // Delta.
  ASSERT_TRUE(plat::WriteFileAtomic((dropIns / "40-delta.reg.dpkg-old").string(), old.Serialize()));
  // The user registered Beta from a folder of their own.
  ClassRegistration mine = Class(0xB0, "Beta");
  mine.modulePath = "/home/u/app/libBeta.so";
  ASSERT_EQ(UpdateRegistry(
                [&](Registry& r) {
                  AddClassKeys(r, mine);
                  return true;
                },
                file_),
            S_OK);

  // The variables are needed only while LoadRegistry runs; the snapshot it returns no longer
  // depends on them, so they are unset before the checks.
  setenv("ZAV_SYSTEM_CLASSES", dropIns.c_str(), 1);
  setenv("ZAV_CLASS_REGISTRY", file_.c_str(), 1);
  const Registry reg = LoadRegistry();
  unsetenv("ZAV_SYSTEM_CLASSES");
  unsetenv("ZAV_CLASS_REGISTRY");
  auto server = [&](const ClassRegistration& c) {
    return reg.GetValue("CLSID\\" + FormatGuid(c.clsid) + "\\InprocServer32").value_or("-");
  };
  EXPECT_EQ(server(a), (dir_ / "lib/libAlpha.so").string());
  EXPECT_EQ(server(b), "/home/u/app/libBeta.so");
  EXPECT_EQ(reg.GetValue("Alpha\\CLSID"), FormatGuid(a.clsid));
  EXPECT_EQ(server(ignored), "-");
  // regsvr32 changes the per-user file only.
  EXPECT_EQ(LoadRegistry(file_).GetValue("Alpha\\CLSID"), std::nullopt);
}

TEST(ClassRegistryPathTest, EnvironmentThenConfigFolder) {
  // Copied into a string because the pointer from getenv may not outlive the setenv calls that
  // follow.
  std::string saved = getenv("ZAV_CLASS_REGISTRY") ? getenv("ZAV_CLASS_REGISTRY") : "";
  setenv("ZAV_CLASS_REGISTRY", "/x/y.reg", 1);
  EXPECT_EQ(ClassRegistryPath(), "/x/y.reg");
  // Each step removes the source that ranks higher, so that the next one in line decides: first
  // the full path, then the config folder, then the home folder.
  unsetenv("ZAV_CLASS_REGISTRY");
  setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(ClassRegistryPath(), "/cfg/zav/classes.reg");
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(ClassRegistryPath(), "/home/u/.config/zav/classes.reg");
  if (!saved.empty()) setenv("ZAV_CLASS_REGISTRY", saved.c_str(), 1);
}

}  // namespace
