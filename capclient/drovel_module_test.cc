// libDrovel.so as a host sees it: loaded by path, its eight exports and
// nothing else, and an unload that stops every session and joins its threads.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "capclient/drovel.h"
#include "capclient/fixtures/cap_test_support.h"

namespace drovel {
namespace {

using testing_support::CapFixture;

class DrovelModuleTest : public CapFixture {
 protected:
  void SetUp() override {
    CapFixture::SetUp();
    handle_ = dlopen(ZAV_DROVEL_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    login_ = reinterpret_cast<DrovelLoginFn>(dlsym(handle_, "Login"));
    dial_ = reinterpret_cast<DrovelDialFn>(dlsym(handle_, "Dial"));
    hold_ = reinterpret_cast<DrovelCallFn>(dlsym(handle_, "Hold"));
    ASSERT_TRUE(login_ && dial_ && hold_);
  }
  void TearDown() override {
    if (handle_) dlclose(handle_);
    CapFixture::TearDown();
  }
  int ModuleLogin(const char* user, const char* pw) {
    return login_(server_.address().c_str(), server_.port(), hwnd_, testing_support::kEventMsg,
                  testing_support::kErrorMsg, user, pw);
  }

  void* handle_ = nullptr;
  DrovelLoginFn login_ = nullptr;
  DrovelDialFn dial_ = nullptr;
  DrovelCallFn hold_ = nullptr;
};

TEST_F(DrovelModuleTest, ExportsTheEightFunctionsOnly) {
  for (const char* name :
       {"Login", "Logout", "LogoutAll", "Dial", "ReDial", "Hold", "Answer", "Hangup"})
    EXPECT_NE(dlsym(handle_, name), nullptr) << name;
  EXPECT_EQ(dlsym(handle_, "_ZN6drovel7ManagerEv"), nullptr);
  EXPECT_EQ(dlsym(handle_,
                  "_ZN6drovel18MakeSecurePasswordESt17basic_string_viewIcSt11char_traitsIcEES3_"),
            nullptr);
}

TEST_F(DrovelModuleTest, AnEmptyCallIdHandsNothingOver) {
  ASSERT_EQ(ModuleLogin("alice", "pw-alice"), 1);
  ASSERT_EQ(Next()->text, "[alice]Login OK!");
  dial_("alice", "555");
  EXPECT_EQ(hold_("alice", ""), 0);  // does not replace the pending Dial
  EXPECT_EQ(hold_("nobody", "c1"), 1);
  ASSERT_TRUE(server_.WaitReceived(
      [](const auto& r) {
        for (const auto& x : r)
          if (x.actionType == "Dial" && x.actionParam == "555") return true;
        return false;
      },
      std::chrono::seconds(20)));
  ReadUntil("[alice]\tC\t555\tAlerting\tOriginator\tcall1");
  EXPECT_EQ(server_.CountReceived("callAction"), 1);
}

TEST_F(DrovelModuleTest, UnloadLogsEverySessionOutAndJoinsItsThreads) {
  WriteSettings("ReplyTimeoutMs=60000\n");
  ASSERT_EQ(ModuleLogin("alice", "pw-alice"), 1);
  ASSERT_EQ(Next()->text, "[alice]Login OK!");
  ASSERT_TRUE(server_.WaitRegisteredUsers(1, std::chrono::seconds(20)));
  server_.SilenceRegisterAuthentications(1);
  ASSERT_EQ(ModuleLogin("bob", "pw-bob"), 1);  // left waiting for its reply
  ASSERT_TRUE(server_.WaitReceived(
      [](const auto& r) {
        for (const auto& x : r)
          if (x.id == "bob") return true;
        return false;
      },
      std::chrono::seconds(20)));

  ASSERT_EQ(dlclose(handle_), 0);
  EXPECT_EQ(dlopen(ZAV_DROVEL_MODULE, RTLD_NOW | RTLD_NOLOAD), nullptr);  // really unloaded
  handle_ = nullptr;
  // Both sessions ended with "Logout OK!" (the texts went with the library;
  // their lengths are still in the messages).
  std::vector<WPARAM> logouts;
  plat::ui::MSG m{};
  while (plat::ui::PeekMessageA(&m, hwnd_, 0, 0, plat::ui::PM_REMOVE))
    if (m.message == static_cast<UINT>(testing_support::kEventMsg)) logouts.push_back(m.wParam);
  std::sort(logouts.begin(), logouts.end());          // the sessions stop side by side
  EXPECT_EQ(logouts, (std::vector<WPARAM>{15, 17}));  // "[alice]Logout OK!", "[bob]Logout OK!"
  EXPECT_TRUE(server_.WaitRegisteredUsers(0, std::chrono::seconds(20)));
}

}  // namespace
}  // namespace drovel
