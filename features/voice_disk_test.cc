/*
 * Exercises the file wrappers on a real scratch folder. The first test puts nothing, a file, a
 * link or a dangling link at a name and tries each way of creating a file there, looking at what
 * became of the name and of the link's target. The second reads a small file in pieces and checks
 * that anything but a regular file is refused. Both need a system with symbolic links and
 * /dev/null.
 */
#include "features/voice_disk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/base/folders.h"
#include "platform/base/scratch_dir.h"

namespace vonaril {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const std::string& path) {
  std::string data;
  plat::ReadFile(path, data);
  return data;
}

// What may be at a name before a file is made there, and what each way of
// making one must do with it: a link is never followed where the caller asked
// for that, and nothing existing counts as a fresh private file.
TEST(VoiceDisk, WhatEachOpenDoesWithWhatIsAlreadyThere) {
  plat::ScratchDir scratch;
  const fs::path dir = scratch.path();
  enum class At { kNothing, kFile, kLinkToFile, kDanglingLink };
  struct Case {
    const char* name;
    At at;
    bool outFollowOpens;    // VoiceOutFile::Open(path, false)
    bool outNoFollowOpens;  // VoiceOutFile::Open(path, true)
    NewFileResult created;
  } cases[] = {
      {"nothing", At::kNothing, true, true, NewFileResult::kCreated},
      {"a file", At::kFile, true, true, NewFileResult::kTaken},
      {"a link to a file", At::kLinkToFile, true, false, NewFileResult::kTaken},
      {"a dangling link", At::kDanglingLink, true, false, NewFileResult::kTaken},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets a folder of its own, so nothing is left over from the one before.
    const fs::path sub = dir / std::to_string(n++);
    fs::create_directory(sub);
    const std::string path = sub / "target";
    const std::string other = sub / "other";
    // Rebuilds the starting state and has to run before each attempt, since the attempt before it
    // may have created, truncated or replaced something. Removing path takes away a link itself
    // and not its target.
    auto prepare = [&] {
      fs::remove(path);
      fs::remove(other);
      if (c.at == At::kFile) {
        ASSERT_TRUE(plat::WriteFileAtomic(path, "old"));
      }
      if (c.at == At::kLinkToFile) {
        ASSERT_TRUE(plat::WriteFileAtomic(other, "old"));
      }
      // For the dangling case other was removed just above and not written again, so the link
      // points at nothing.
      if (c.at == At::kLinkToFile || c.at == At::kDanglingLink) fs::create_symlink(other, path);
    };

    // First attempt: links are followed, so all four cases open, and a dangling link gets its
    // target created.
    prepare();
    {
      VoiceOutFile out;
      EXPECT_EQ(c.outFollowOpens, out.Open(path, false));
      EXPECT_TRUE(out.Write("new"));
      EXPECT_TRUE(out.Close());
      // Truncated: the old bytes are gone, through the link if there is one.
      EXPECT_EQ("new", Slurp(path));
    }

    // Second attempt: with noFollow both link cases must fail and leave the target as it was,
    // neither truncated nor created.
    prepare();
    {
      VoiceOutFile out;
      EXPECT_EQ(c.outNoFollowOpens, out.Open(path, true));
      if (c.at == At::kLinkToFile) {
        EXPECT_EQ("old", Slurp(other));
      }
      if (c.at == At::kDanglingLink) {
        EXPECT_FALSE(fs::exists(other));
      }
    }

    prepare();
    EXPECT_EQ(c.created, CreatePrivateFile(path));
    if (c.created == NewFileResult::kCreated) {
      struct stat st {};
      // lstat looks at the name itself, so a link there could not pass for the new file.
      ASSERT_EQ(0, ::lstat(path.c_str(), &st));
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(0600u, st.st_mode & 0777);
      EXPECT_EQ(0, st.st_size);
    }
    if (c.at == At::kLinkToFile) {
      EXPECT_EQ("old", Slurp(other));
    }
    if (c.at == At::kDanglingLink) {
      EXPECT_FALSE(fs::exists(other));
    }

    // Removing the name leaves what a link names.
    RemoveVoiceFile(path);
    // symlink_status is needed because a plain exists follows links and would report a dangling
    // link as gone even if it were still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    if (c.at == At::kLinkToFile) {
      EXPECT_EQ("old", Slurp(other));
    }
  }
  // The missing parent folder gives an error other than EEXIST, which must come back as kFailed
  // and not kTaken.
  EXPECT_EQ(NewFileResult::kFailed, CreatePrivateFile(dir / "no-such-folder" / "f"));
}

TEST(VoiceDisk, ReadsOnlyRegularFilesToTheirEnd) {
  plat::ScratchDir scratch;
  const fs::path dir = scratch.path();
  const std::string file = dir / "source";
  ASSERT_TRUE(plat::WriteFileAtomic(file, "abcdefgh"));
  // Starts at a value other than the file's 8 bytes, so the check below proves that Open has set
  // it.
  std::uint64_t size = 99;
  {
    VoiceInFile in;
    ASSERT_TRUE(in.Open(file, &size));
    EXPECT_EQ(8u, size);
    // Smaller than the file on purpose: 8 bytes come back as 5, then 3, then 0 at the end.
    char buf[5] = {};
    EXPECT_EQ(5, in.Read(buf, sizeof buf));
    EXPECT_EQ("abcde", std::string(buf, 5));
    EXPECT_EQ(3, in.Read(buf, sizeof buf));
    EXPECT_EQ(0, in.Read(buf, sizeof buf));
  }
  // The missing file fails in open itself; the folder and the device can be opened for reading and
  // are refused by the file type check.
  struct Refused {
    const char* name;
    std::string path;
  } refused[] = {{"missing", dir / "missing"}, {"a folder", dir}, {"a device", "/dev/null"}};
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    VoiceInFile in;
    EXPECT_FALSE(in.Open(r.path, &size));
  }
}

}  // namespace
}  // namespace vonaril
