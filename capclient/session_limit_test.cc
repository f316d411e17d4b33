// The library's limit of 1000 concurrent sessions, with 1000 real sessions
// connected to the stand-in and waiting for its reply.
#include <gtest/gtest.h>

#include "capclient/fixtures/cap_test_support.h"

namespace drovel {
namespace {

using testing_support::CapFixture;

TEST_F(CapFixture, TheThousandAndFirstSessionIsRefusedWithoutANotice) {
  WriteSettings("ReplyTimeoutMs=120000\n");
  server_.SilenceRegisterAuthentications(1 << 30);
  for (std::size_t i = 0; i < kMaxSessions; ++i) {
    const std::string id = "user" + std::to_string(i);
    ASSERT_EQ(Login(id.c_str(), "pw"), 1) << id;
  }
  EXPECT_EQ(manager_->ListedCount(), kMaxSessions);
  EXPECT_EQ(Login("one-too-many", "pw"), 0);
  ASSERT_TRUE(server_.WaitReceived([](const auto& r) { return r.size() == kMaxSessions; },
                                   std::chrono::seconds(60)));
  EXPECT_EQ(plat::ui::QueuedMessageCount(hwnd_), 0u);

  manager_->LogoutAll();
  EXPECT_EQ(manager_->ListedCount(), 0u);
  ASSERT_EQ(plat::ui::MsgWaitForWindowCount(hwnd_, kMaxSessions, 60000), plat::ui::WAIT_OBJECT_0);
  EXPECT_EQ(plat::ui::QueuedMessageCount(hwnd_), kMaxSessions);  // one "Logout OK!" each
  EXPECT_EQ(Login("one-too-many", "pw"), 1);                     // room again
}

}  // namespace
}  // namespace drovel
