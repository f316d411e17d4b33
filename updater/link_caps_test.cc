// The updater's downloads hold to their caps: a body over its limit, or cut
// short, is refused, and a file download leaves no file behind when it is
// refused or cannot be written.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/base/fault_env.h"
#include "platform/base/folders.h"
#include "platform/base/scratch_dir.h"
#include "sim/files/file_peer.h"
#include "sim/web/loopback.h"
#include "updater/update_link.h"

namespace tidewell {
namespace {

namespace fs = std::filesystem;
using plat::env::Call;
using plat::env::ScopedFault;

// Serves a scratch folder over loopback and points a link at it, anew for each test. scratch_ is
// declared first and so destroyed last, after the link and the server that work on its folder.
class LinkCapsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    release_ = scratch_ / "release";
    fs::create_directories(release_);
    // The limits in the cases below are set around this size of 4000 bytes.
    ASSERT_TRUE(plat::WriteFileAtomic(release_ + "/VersionInfo.Ini", std::string(4000, 'v')));
    peer_ = std::make_unique<sim::FilePeer>(release_, sim::PerProcessLoopback(8));
    ASSERT_TRUE(peer_->Start());
    UpdateSettings settings;
    settings.server = peer_->BaseUrl();
    settings.stall_timeout_ms = 2000;
    link_ = std::make_unique<TUpdateLink>(settings, LinkHooks{});
    target_ = scratch_ / "got.bin";
  }
  // Nothing but the release folder: no file, no staged leftover.
  bool NothingWritten() const {
    // Looks at the top level of the scratch folder, where target_ lies, so a temporary file left
    // beside the target counts too.
    for (const auto& e : fs::directory_iterator(scratch_.path()))
      if (e.path().filename() != "release") return false;
    return true;
  }

  static constexpr char kPath[] = "/NewDown/VersionInfo.Ini";
  plat::ScratchDir scratch_;
  std::string release_, target_;
  std::unique_ptr<sim::FilePeer> peer_;
  std::unique_ptr<TUpdateLink> link_;
};

TEST_F(LinkCapsTest, ABodyOverItsLimitOrCutShortIsRefused) {
  struct Case {
    const char* what;
    sim::FileFault fault;
    std::uint64_t limit;
    bool ok;
  } cases[] = {
      {"exactly the limit", sim::FileFault::kNone, 4000, true},
      {"one byte over the limit", sim::FileFault::kNone, 3999, false},
      {"far over the limit", sim::FileFault::kNone, 10, false},
      {"cut short", sim::FileFault::kShortBody, 4000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    peer_->SetFault(kPath, c.fault);
    // Old content in the string shows that a refused fetch empties it instead of leaving it for
    // the caller to mistake for a result.
    std::string body = "stale";
    const Fetched text = link_->FetchText(kPath, c.limit, body);
    EXPECT_EQ(text.ok, c.ok) << text.error;
    EXPECT_EQ(body, c.ok ? std::string(4000, 'v') : "");

    // The accepted case leaves got.bin behind; without this the next refused case would find it in
    // NothingWritten.
    fs::remove(target_);
    const Fetched file = link_->FetchToFile(kPath, target_, c.limit);
    EXPECT_EQ(file.ok, c.ok) << file.error;
    if (c.ok) {
      std::string got;
      EXPECT_TRUE(plat::ReadFile(target_, got));
      EXPECT_EQ(got, std::string(4000, 'v'));
    } else {
      EXPECT_TRUE(NothingWritten());
    }
  }
}

TEST_F(LinkCapsTest, ADownloadThatCannotBeStoredLeavesNoFile) {
  struct Case {
    Call kind;
    int err;
  } cases[] = {{Call::kOpen, EACCES}, {Call::kWrite, ENOSPC}, {Call::kRename, EIO}};
  for (const Case& c : cases) {
    ScopedFault fault(c.kind, 1, c.err);
    // The server runs in this process too; the fault is meant for the download, which is called
    // from this thread.
    fault.OnlyThisThread();
    // The limit of 1048576 bytes is far above the 4000 served, so the size cannot be what refuses
    // the download.
    const Fetched f = link_->FetchToFile(kPath, target_, 1 << 20);
    EXPECT_FALSE(f.ok);
    // Shows that the planned call was reached and failed, and that the refusal did not come from
    // somewhere else.
    EXPECT_EQ(fault.failed(), 1);
    EXPECT_TRUE(NothingWritten());
  }
}

}  // namespace
}  // namespace tidewell
