// A random source that fails while the callback password is made: no
// password (never a guessable one), and a Login that is refused before any
// connection, until a later Login can make one.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>

#include "automation/callback_password.h"
#include "automation/test_support.h"
#include "platform/base/clock.h"
#include "platform/base/fault_env.h"
#include "platform/base/folders.h"
#include "platform/base/ini.h"
#include "platform/base/scratch_dir.h"
#include "session/session_settings.h"
#include "sim/web/loopback.h"

namespace vonaril {
namespace {

using namespace vonaril::testing;
using plat::env::Call;
using plat::env::ScopedFault;

TEST(CallbackPasswordFaultsTest, AFailingDrawGivesNoPasswordAtAll) {
  for (int nth : {1, 3, 5}) {  // the first, a middle and the last of the five numbers
    SCOPED_TRACE(nth);
    ScopedFault fault(Call::kRandom, nth, EIO);
    EXPECT_FALSE(GenerateCallbackPassword());
    EXPECT_EQ(fault.failed(), 1);
  }
  EXPECT_TRUE(GenerateCallbackPassword());
}

TEST(CallbackPasswordFaultsTest, LoginIsRefusedWhileNoPasswordCanBeMade) {
  plat::ScratchDir scratch;  // the host's folder, with settings that stay on loopback
  const std::string exe = plat::ExeFolder();
  std::filesystem::create_directories(exe);
  const std::string ini = plat::JoinPath(exe, kSessionSettingsFile);
  const std::string nowhere = sim::PerProcessLoopback(9);  // nothing listens there
  for (const char* key : {"ServiceHost", "FallbackGateway"})
    ASSERT_TRUE(plat::IniWrite(ini, kSessionSettingsSection, key, nowhere));
  ASSERT_TRUE(plat::IniWrite(ini, kSessionSettingsSection, "ConnectTimeoutMs", "2000"));
  ASSERT_TRUE(plat::IniWrite(ini, kSessionSettingsSection, "LookupTimeoutMs", "2000"));

  HostThread host;
  host.Run([&] {
    auto obj = NewObject();
    auto login = [&] {
      LONG err = 1, detail = 1;
      auto pc = B("AB12"), pp = B("partnerpw"), id = B("user01"), pw = B("secret");
      EXPECT_EQ(S_OK,
                obj->Login(11, pc.get(), pp.get(), 1, id.get(), pw.get(), 0, 0, 0, &detail, &err));
      return std::make_pair(err, detail);
    };
    {
      ScopedFault fault(Call::kRandom, 1, EIO, -1);
      EXPECT_EQ(login(), std::make_pair(LONG{-100101}, LONG{1}));
      EXPECT_GE(fault.failed(), 1);
    }
    // With the source back, the password is made and Login goes on to connect
    // (refused here: nothing listens) once the call interval has passed.
    plat::ShiftClock(std::chrono::seconds(2));
    EXPECT_EQ(login().first, -200102);
    obj.Reset();
  });
  plat::ResetClock();
}

}  // namespace
}  // namespace vonaril
