/*
 * Checks the folder rules and the whole-file functions against a real scratch folder, and the
 * executable and XDG rules against made-up paths and a fake environment. Tests on FoldersTest work
 * inside dir_, and several change process-wide variables, so they must not run at the same time in
 * one process. The Resolve and Pick functions are called directly where a test must control the
 * executable path or the system folder, which the public calls take from the running process or
 * fix at /etc/zav.
 */
#include "platform/base/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/scratch_dir.h"

namespace plat {
namespace {

namespace fs = std::filesystem;

class FoldersTest : public ::testing::Test {
 protected:
  // Uses lstat so that a link is not mistaken for the folder it points to. A failure is reported
  // with EXPECT because the ASSERT macros cannot be used in a function that returns a value.
  static int ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }
  // Sorted because a directory iterator gives no fixed order. Hidden names are included, so a
  // leftover temporary file would show up.
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.path())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  ScratchDir dir_;
};

TEST_F(FoldersTest, TempFolderOverrideIsCreatedPrivate) {
  setenv("ZAV_TEMP_DIR", (dir_ / "tmp/").c_str(), 1);  // a trailing '/' is dropped
  EXPECT_EQ(TempFolder(), dir_ / "tmp");
  EXPECT_EQ(ModeOf(dir_ / "tmp"), 0700);
  EXPECT_EQ(TempFolder(), dir_ / "tmp");  // an existing own folder is accepted again
}

TEST_F(FoldersTest, TempFolderDefaultIsPerUserUnderTmpdir) {
  unsetenv("ZAV_TEMP_DIR");
  const char* old = std::getenv("TMPDIR");
  // Copied because the setenv below may invalidate the text that getenv returned; afterwards old
  // only tells whether the variable was set.
  std::string saved = old ? old : "";
  setenv("TMPDIR", dir_.path().c_str(), 1);
  std::string expected = dir_ / ("zav-" + std::to_string(geteuid()));
  EXPECT_EQ(TempFolder(), expected);
  EXPECT_EQ(ModeOf(expected), 0700);
  if (old)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

TEST_F(FoldersTest, TempFolderNarrowsAWideOwnFolder) {
  ASSERT_EQ(mkdir((dir_ / "tmp").c_str(), 0777), 0);
  // mkdir's mode is cut by the umask, to 0755 under 022 for example; chmod makes the folder really
  // 0777.
  ASSERT_EQ(chmod((dir_ / "tmp").c_str(), 0777), 0);
  // Nothing here sets ZAV_TEMP_DIR, so the test counts on it already naming "tmp" in the scratch
  // folder.
  EXPECT_EQ(TempFolder(), dir_ / "tmp");
  EXPECT_EQ(ModeOf(dir_ / "tmp"), 0700);
}

TEST_F(FoldersTest, TempFolderRefusesLinksFilesAndMissingParents) {
  // The link's target is itself a private folder of this user, so the link is the only reason left
  // to refuse.
  ASSERT_EQ(mkdir((dir_ / "real").c_str(), 0700), 0);
  ASSERT_EQ(symlink((dir_ / "real").c_str(), (dir_ / "tmp").c_str()), 0);
  EXPECT_EQ(TempFolder(), "");

  ASSERT_TRUE(WriteFileAtomic(dir_ / "file", "x"));
  // mkdir reports EEXIST for the file too; it is the open with O_DIRECTORY that refuses it.
  setenv("ZAV_TEMP_DIR", (dir_ / "file").c_str(), 1);
  EXPECT_EQ(TempFolder(), "");

  // Only the last component is ever created, so mkdir fails on the missing "no".
  setenv("ZAV_TEMP_DIR", (dir_ / "no/such").c_str(), 1);
  EXPECT_EQ(TempFolder(), "");
}

TEST_F(FoldersTest, TempFolderRefusesAFolderOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to nobody";
  // The mode is already 0700, which leaves the owner as the only thing wrong. Root can open the
  // folder, so the refusal has to come from the owner check.
  ASSERT_EQ(mkdir((dir_ / "tmp").c_str(), 0700), 0);
  ASSERT_EQ(chown((dir_ / "tmp").c_str(), 65534, 65534), 0);
  EXPECT_EQ(TempFolder(), "");
  EXPECT_EQ(ModeOf(dir_ / "tmp"), 0700);  // left as it was
}

TEST_F(FoldersTest, ExeFolder) {
  // The folder need not exist: an override only loses its trailing slash.
  setenv("ZAV_EXE_DIR", "/opt/zav/bin/", 1);
  EXPECT_EQ(ExeFolder(), "/opt/zav/bin");
  // From here on the answer comes from /proc/self/exe, the test program itself.
  unsetenv("ZAV_EXE_DIR");
  std::string folder = ExeFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_NE(folder.back(), '/');
  // The folder holds the program as it was started (its name from argv[0]).
  EXPECT_TRUE(fs::exists(folder + "/" + program_invocation_short_name)) << folder;
}

TEST(JoinPath, OneSlashBetween) {
  // An empty name still gets the slash ("/a/"), the root gets no second one, and ".." stays in the
  // name.
  const struct {
    const char* folder;
    const char* name;
    const char* joined;
  } cases[] = {
      {"/a", "b", "/a/b"}, {"/a/", "b", "/a/b"}, {"/a", "/b", "/a/b"}, {"/a//", "//b", "/a/b"},
      {"", "b", "b"},      {"/", "b", "/b"},     {"/a", "", "/a/"},    {"a", "x/../y", "a/x/../y"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(JoinPath(c.folder, c.name), c.joined) << c.folder << " + " << c.name;
}

TEST_F(FoldersTest, WriteFileAtomicReplacesWholeFileWithMode) {
  std::string path = dir_ / "settings.ini";
  ASSERT_TRUE(WriteFileAtomic(path, "first version, rather long"));
  EXPECT_EQ(ModeOf(path), 0600);
  // The length 12 is given because a plain C string would end at the NUL. The new content is
  // shorter than the 26 bytes before it, so leftovers of the old file would be noticed.
  ASSERT_TRUE(WriteFileAtomic(path, std::string("second\0bytes", 12), 0640));
  EXPECT_EQ(ModeOf(path), 0640);
  std::string data;
  ASSERT_TRUE(ReadFile(path, data));
  EXPECT_EQ(data, std::string("second\0bytes", 12));
  EXPECT_EQ(Listing(), std::vector<std::string>{"settings.ini"});  // no temporary file left
}

TEST_F(FoldersTest, WriteFileAtomicFailureKeepsOldAndLeavesNoTemp) {
  // The target is a non-empty folder: the rename fails after the temp file was written.
  ASSERT_EQ(mkdir((dir_ / "busy").c_str(), 0700), 0);
  ASSERT_TRUE(WriteFileAtomic(dir_ / "busy/inside", "keep"));
  // "busy" has no trailing slash, so it gets past the early check and the failure comes later, at
  // the rename.
  EXPECT_FALSE(WriteFileAtomic(dir_ / "busy", "new"));
  EXPECT_EQ(Listing(), std::vector<std::string>{"busy"});
  std::string data;
  ASSERT_TRUE(ReadFile(dir_ / "busy/inside", data));
  EXPECT_EQ(data, "keep");

  // The folder of the target is missing, so no temporary file can be made beside it, and errno
  // must still say so.
  EXPECT_FALSE(WriteFileAtomic(dir_ / "missing/x", "new"));
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(FoldersTest, WriteFileAtomicReplacesALinkInsteadOfFollowingIt) {
  ASSERT_TRUE(WriteFileAtomic(dir_ / "target", "target stays"));
  ASSERT_EQ(symlink((dir_ / "target").c_str(), (dir_ / "link").c_str()), 0);
  // A rename acts on the name "link" itself, so the link goes away and its target keeps its
  // content.
  ASSERT_TRUE(WriteFileAtomic(dir_ / "link", "new"));
  std::string data;
  ASSERT_TRUE(ReadFile(dir_ / "target", data));
  EXPECT_EQ(data, "target stays");
  EXPECT_FALSE(fs::is_symlink(dir_ / "link"));
}

TEST_F(FoldersTest, ReadFileMissing) {
  // Starts non-empty to show that a failed read clears it.
  std::string data = "old";
  EXPECT_FALSE(ReadFile(dir_ / "absent", data));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(data, "");
}

// Which executables keep their files beside them and which use the XDG folders.
TEST(AppFoldersTest, SharedExecutables) {
  // The first three rows match a listed folder exactly, the next two lie below a system tree, and
  // the two interpreters match by name alone. "/usr/local/norumi/bin2" shows that being under
  // /usr/local is not enough.
  const struct {
    const char* exe;
    bool shared;
  } cases[] = {
      {"/usr/bin/Tidewell", true},
      {"/usr/local/bin/zavsh", true},
      {"/bin/regsvr32", true},
      {"/usr/libexec/zav-peers/zav-gwpeer", true},
      {"/usr/lib/x86_64-linux-gnu/zav/host", true},
      {"/home/u/venv/bin/python3", true},  // an interpreter, wherever it is
      {"/opt/pypy/bin/pypy3", true},
      {"/opt/norumi/Tidewell", false},  // an installation of its own
      {"/usr/local/norumi/bin2/host", false},
      {"/home/u/build/release/updater/Tidewell", false},
      {"/usr/library/host", false},  // only whole folder names count
  };
  for (const auto& c : cases) EXPECT_EQ(IsSharedExecutable(c.exe), c.shared) << c.exe;
}

// Kept in globals because ResolveAppFolders takes a plain function pointer, which a capturing
// lambda cannot become. Using these instead of the real environment keeps the machine's own
// settings out of the results.
std::string g_env[4];  // ZAV_EXE_DIR, XDG_CONFIG_HOME, XDG_STATE_HOME, HOME
std::string FakeEnv(const char* name) {
  const std::string n = name;
  if (n == "ZAV_EXE_DIR") return g_env[0];
  if (n == "XDG_CONFIG_HOME") return g_env[1];
  if (n == "XDG_STATE_HOME") return g_env[2];
  if (n == "HOME") return g_env[3];
  return {};
}

TEST(AppFoldersTest, XdgFoldersAndTheirDefaults) {
  const struct {
    std::string exeDir, config, state, home;
    bool beside;
    std::string configHome, stateHome;
  } cases[] = {
      {"", "/x/conf", "/x/state", "/home/u", false, "/x/conf/zav", "/x/state/zav"},
      {"", "", "", "/home/u/", false, "/home/u/.config/zav", "/home/u/.local/state/zav"},
      // Relative XDG values are ignored.
      {"", "conf", "state", "/home/u", false, "/home/u/.config/zav", "/home/u/.local/state/zav"},
      {"", "", "", "", false, "", ""},                               // nothing known: no folder
      {"/opt/app", "/x/conf", "/x/state", "/home/u", true, "", ""},  // ZAV_EXE_DIR wins
  };
  for (const auto& c : cases) {
    g_env[0] = c.exeDir, g_env[1] = c.config, g_env[2] = c.state, g_env[3] = c.home;
    // "/usr/bin" is a shared folder, so only ZAV_EXE_DIR can turn these cases to the executable's
    // folder.
    const AppFolders f = ResolveAppFolders("/usr/bin/Tidewell", &FakeEnv);
    EXPECT_EQ(f.besideExe, c.beside) << c.config;
    EXPECT_EQ(f.configHome, c.configHome) << c.config;
    EXPECT_EQ(f.stateHome, c.stateHome) << c.config;
  }
  // The last case left ZAV_EXE_DIR set; once it is cleared, the path alone has to give the answer.
  g_env[0].clear();
  EXPECT_TRUE(ResolveAppFolders("/opt/norumi/Tidewell", &FakeEnv).besideExe);
}

TEST_F(FoldersTest, SettingsFileLookupOrder) {
  const std::string user = dir_ / "config/zav", system = dir_ / "etc/zav";
  fs::create_directories(user);
  fs::create_directories(system);
  // besideExe is false, so the "/usr/bin" passed below as the executable's folder must not appear
  // in a result.
  const AppFolders xdg{false, user, dir_ / "state/zav"};

  // Neither file: the user's (a file the user may create).
  EXPECT_EQ(PickSettingsFile(xdg, "/usr/bin", system, "Vonaril.ini"), user + "/Vonaril.ini");
  ASSERT_TRUE(WriteFileAtomic(system + "/Vonaril.ini", "[SERVICE]\n"));
  EXPECT_EQ(PickSettingsFile(xdg, "/usr/bin", system, "Vonaril.ini"), system + "/Vonaril.ini");
  ASSERT_TRUE(WriteFileAtomic(user + "/Vonaril.ini", "[SERVICE]\n"));
  EXPECT_EQ(PickSettingsFile(xdg, "/usr/bin", system, "Vonaril.ini"), user + "/Vonaril.ini");
  // A folder of the settings' name is not a settings file.
  fs::create_directories(user + "/Drovel.ini");
  ASSERT_TRUE(WriteFileAtomic(system + "/Drovel.ini", "[CAP]\n"));
  EXPECT_EQ(PickSettingsFile(xdg, "/usr/bin", system, "Drovel.ini"), system + "/Drovel.ini");

  // Beside the executable, whatever the XDG folders hold.
  const AppFolders own{true, {}, {}};
  EXPECT_EQ(PickSettingsFile(own, "/opt/app", system, "Vonaril.ini"), "/opt/app/Vonaril.ini");
  // With no executable folder the result is empty, not a bare file name that would land in the
  // current folder.
  EXPECT_EQ(PickSettingsFile(own, "", system, "Vonaril.ini"), "");
}

TEST_F(FoldersTest, XdgStateFolderIsCreatedPrivateWithItsParents) {
  // A fresh account: not even ~/.local exists.
  const std::string state = dir_ / "home/.local/state/zav";
  // None of "home", ".local", "state" and "zav" exists yet, so the call has to make all four.
  EXPECT_EQ(PickStateFolder(AppFolders{false, {}, state}, "/usr/bin"), state);
  EXPECT_EQ(ModeOf(state), 0700);
  EXPECT_EQ(ModeOf(dir_ / "home/.local"), 0700);
  // Someone else's link in its place is not written through.
  const std::string linked = dir_ / "other/zav";
  fs::create_directories(dir_ / "other");
  fs::create_directories(dir_ / "elsewhere");
  ASSERT_EQ(symlink((dir_ / "elsewhere").c_str(), linked.c_str()), 0);
  // The parent "other" already exists, which does no harm; the open with O_NOFOLLOW refuses the
  // link.
  EXPECT_EQ(PickStateFolder(AppFolders{false, {}, linked}, "/usr/bin"), "");
  EXPECT_EQ(PickStateFolder(AppFolders{false, {}, {}}, "/usr/bin"), "");  // no HOME
  // The executable's folder is handed back unchecked and is not created.
  EXPECT_EQ(PickStateFolder(AppFolders{true, {}, {}}, "/opt/app"), "/opt/app");
}

TEST_F(FoldersTest, StateFolderIsTheExeFolderUnderAnOverride) {
  // The test sets ZAV_EXE_DIR (ScratchDir), as an installation of its own would.
  EXPECT_TRUE(UsesExeFolder());
  EXPECT_EQ(StateFolder(), ExeFolder());
  // The path comes back though nothing has created the file: beside the executable there is no
  // lookup on disk.
  EXPECT_EQ(SettingsFile("Tidewell.ini"), ExeFolder() + "/Tidewell.ini");
}

}  // namespace
}  // namespace plat
