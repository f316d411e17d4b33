// Unpacking archives whose entries lie about themselves, and unpacking into a
// folder where writing fails: the archive is refused, the reason is given,
// and no partial file is left (a file of the same name keeps its contents).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/fault_env.h"
#include "platform/base/folders.h"
#include "platform/base/scratch_dir.h"
#include "updater/zip_unpack.h"

namespace tidewell {
namespace {

namespace fs = std::filesystem;
using plat::env::Call;
using plat::env::ScopedFault;

std::uint32_t Crc32(std::string_view data) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : data) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

void Le(std::string& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// One stored entry, with the size it declares and the checksum it claims
// (the true ones unless given).
struct RawEntry {
  std::string name, data;
  std::optional<std::uint32_t> declared, crc;
};

// An archive written byte by byte, so that its headers can say what no
// archiver would write.
std::string RawZip(const std::vector<RawEntry>& entries) {
  std::string out, central;
  for (const RawEntry& e : entries) {
    const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    const std::uint32_t crc = e.crc.value_or(Crc32(e.data));
    const std::uint32_t size = e.declared.value_or(static_cast<std::uint32_t>(e.data.size()));
    auto common = [&](std::string& h) {
      Le(h, 20, 2);      // version needed
      Le(h, 0, 2);       // flags
      Le(h, 0, 2);       // stored
      Le(h, 0, 2);       // time
      Le(h, 0x5821, 2);  // date 2024-01-01
      Le(h, crc, 4);
      Le(h, static_cast<std::uint32_t>(e.data.size()), 4);
      Le(h, size, 4);
      Le(h, static_cast<std::uint32_t>(e.name.size()), 2);
      Le(h, 0, 2);  // extra
    };
    Le(out, 0x04034b50, 4);
    common(out);
    out += e.name;
    out += e.data;
    Le(central, 0x02014b50, 4);
    Le(central, 20, 2);  // made by
    common(central);
    Le(central, 0, 2);  // comment
    Le(central, 0, 2);  // disk
    Le(central, 0, 2);  // internal attributes
    Le(central, 0, 4);  // external attributes
    Le(central, offset, 4);
    central += e.name;
  }
  const std::uint32_t at = static_cast<std::uint32_t>(out.size());
  out += central;
  Le(out, 0x06054b50, 4);
  Le(out, 0, 2);
  Le(out, 0, 2);
  Le(out, static_cast<std::uint32_t>(entries.size()), 2);
  Le(out, static_cast<std::uint32_t>(entries.size()), 2);
  Le(out, static_cast<std::uint32_t>(central.size()), 4);
  Le(out, at, 4);
  Le(out, 0, 2);
  return out;
}

class ZipFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zip_ = scratch_ / "in.zip";
    out_ = scratch_ / "out";
    fs::create_directories(out_);
  }
  // What is in the folder, file by file.
  std::vector<std::string> Folder() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(out_))
      names.push_back(fs::relative(e.path(), out_).string());
    std::sort(names.begin(), names.end());
    return names;
  }
  plat::ScratchDir scratch_;
  std::string zip_, out_;
};

TEST_F(ZipFaultsTest, EntriesThatLieAboutThemselvesAreRefused) {
  const std::string body(100, 'x');
  struct Case {
    const char* what;
    std::vector<RawEntry> entries;
    const char* reason;  // how the error starts
  } cases[] = {
      {"holds more than it declares",
       {{"a.dll", body, 50, {}}},
       "\"a.dll\" unpacks to more than it declares"},
      {"holds less than it declares",
       {{"a.dll", body.substr(0, 60), 100, {}}},
       "\"a.dll\" is damaged"},
      {"its checksum does not match", {{"a.dll", body, {}, 0x12345678u}}, "\"a.dll\" is damaged"},
      {"a later entry holds more than it declares",
       {{"first.txt", "fine", {}, {}}, {"a.dll", body, 10, {}}},
       "\"a.dll\" unpacks to more than it declares"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(out_);
    fs::create_directories(out_);
    ASSERT_TRUE(plat::WriteFileAtomic(out_ + "/a.dll", "installed", 0644));
    ASSERT_TRUE(plat::WriteFileAtomic(zip_, RawZip(c.entries), 0644));
    const UnpackResult r = UnpackZip(zip_, out_, 1 << 20);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error.rfind(c.reason, 0), 0u) << r.error;
    std::string kept;
    EXPECT_TRUE(plat::ReadFile(out_ + "/a.dll", kept));
    EXPECT_EQ(kept, "installed");
    for (const std::string& name : Folder())
      EXPECT_TRUE(name == "a.dll" || name == "first.txt") << "left behind: " << name;
  }
  // The same archive with honest headers unpacks.
  ASSERT_TRUE(plat::WriteFileAtomic(zip_, RawZip({{"a.dll", body, {}, {}}}), 0644));
  EXPECT_TRUE(UnpackZip(zip_, out_, 1 << 20).ok);
}

TEST_F(ZipFaultsTest, ATargetThatCannotBeWrittenOrCommittedFailsTheArchive) {
  ASSERT_TRUE(
      plat::WriteFileAtomic(zip_, RawZip({{"a.dll", std::string(5000, 'y'), {}, {}}}), 0644));
  struct Case {
    Call kind;
    int err;
    const char* reason;
  } cases[] = {
      {Call::kOpen, EACCES, "cannot unpack \"a.dll\""},
      {Call::kWrite, ENOSPC, "cannot write \"a.dll\""},
      {Call::kRename, EIO, "cannot finish \"a.dll\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    ASSERT_TRUE(plat::WriteFileAtomic(out_ + "/a.dll", "installed", 0644));
    UnpackResult r;
    {
      ScopedFault fault(c.kind, 1, c.err);
      fault.OnlyThisThread();
      r = UnpackZip(zip_, out_, 1 << 20);
    }
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.reason);
    std::string kept;
    EXPECT_TRUE(plat::ReadFile(out_ + "/a.dll", kept));
    EXPECT_EQ(kept, "installed");
    EXPECT_EQ(Folder(), std::vector<std::string>{"a.dll"});
  }
}

}  // namespace
}  // namespace tidewell
