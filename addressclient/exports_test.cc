// libAdrona.so as a host uses it: loaded by its Windows name, the nine entry
// points looked up by name, settings from Adrona.ini beside the host.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/base/codepage.h"
#include "platform/base/folders.h"
#include "platform/base/scratch_dir.h"
#include "platform/com/module.h"
#include "sim/address/address_engine.h"
#include "sim/web/loopback.h"

namespace {

using namespace std::chrono_literals;

using CleanAddrFn = int (*)(const char*, const char*, const char*, const char*, int);
using GetAddrListFn = void (*)(int, char*);
using GetTextFn = void (*)(char*);
using SetEnginePropFn = int (*)(const char*, unsigned);

// Loads the module afresh for each test and talks to it only through symbols looked up by name,
// with a simulated engine on a loopback address as the other end. SetUp must write the settings
// file before the module loads and before the first call. One test follows a successful query from
// request to getters and log; the other measures how long a silent engine is waited for.
class ExportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "exe");
    std::filesystem::create_directories(dir_ / "logs");
    // The one-second time-out written here is what TimeoutSettingIsInSeconds measures; the log
    // folder is where Log() looks.
    std::ofstream(dir_ / "exe/Adrona.ini")
        << "[LOG]\r\nFolder=" << (dir_ / "logs") << "\r\n[ENGINE]\r\nTimeoutSeconds=1\r\n";
    const std::string name = ZAV_ADRONA_MODULE;
    // Keeps the directory of the built module and swaps the file name after the last slash for the
    // Windows one, so the load itself tests the name mapping.
    module_ = plat::com::Module::Load(name.substr(0, name.rfind('/')) + "/Adrona.dll");
    ASSERT_NE(module_.handle(), nullptr) << module_.error();
  }

  template <typename Fn>
  Fn Get(const char* name) {
    Fn fn = reinterpret_cast<Fn>(module_.Symbol(name));
    // This check does not stop the test and the null pointer is still returned, so a caller that
    // needs the function asserts on it before calling.
    EXPECT_NE(fn, nullptr) << name;
    return fn;
  }

  std::string Log() {
    std::string text;
    plat::ReadFile(dir_ / "logs/Adrona.log", text);
    return text;
  }

  plat::ScratchDir dir_;
  // Declared after dir_, so it is destroyed first, while the folder with the settings and the log
  // still exists.
  plat::com::Module module_;
};

TEST_F(ExportsTest, QueryThroughTheEntryPoints) {
  sim::AddressEngine engine(sim::PerProcessLoopback(2));
  sim::EngineReply reply;
  reply.candidates = {plat::Utf8ToAnsi("대전광역시 유성구 대학로 99")};
  reply.total = 41;
  reply.next_block = 'Y';
  reply.result_code = "000001";
  reply.result_message = plat::Utf8ToAnsi("후보 있음");
  engine.SetReply(reply);
  ASSERT_TRUE(engine.Start());

  auto set_engine = Get<SetEnginePropFn>("SetEngineProp");
  auto clean = Get<CleanAddrFn>("CleanAddr");
  auto list = Get<GetAddrListFn>("GetAddrList");
  ASSERT_TRUE(set_engine && clean && list);
  ASSERT_EQ(set_engine(engine.address().c_str(), static_cast<unsigned>(engine.port())), 1);
  char address[64];
  Get<GetTextFn>("GetEngineProp")(address);
  EXPECT_EQ(address, engine.address());

  const std::string text = plat::Utf8ToAnsi("대전 유성구 대학로 99");
  // The return value is the reply's total count as a number; GetTotalCnt gives the same count as
  // three-byte text, " 41".
  EXPECT_EQ(clean("", text.c_str(), "", "N", 4), 41);
  const struct {
    const char* name;
    std::string value;
  } fields[] = {
      {"GetTotalCnt", " 41"},
      {"GetIsNextBlock", "Y"},
      {"GetBlockCnt", "01"},
      {"GetResultCode", "000001"},
      {"GetResultMsg", reply.result_message + std::string(80 - reply.result_message.size(), ' ')},
  };
  for (const auto& f : fields) {
    char out[96];
    Get<GetTextFn>(f.name)(out);
    EXPECT_EQ(out, f.value) << f.name;
  }
  // One record of 1080 bytes and its terminator.
  char record[1081];
  list(0, record);
  EXPECT_EQ(std::string(record).substr(0, reply.candidates[0].size()), reply.candidates[0]);
  EXPECT_EQ(std::strlen(record), 1080u);
  ASSERT_EQ(engine.Requests().size(), 1u);
  EXPECT_EQ(engine.Requests()[0].block_no, 4);
  EXPECT_EQ(engine.Requests()[0].field2, text);

  // The log went to the folder of the settings file, in CP949.
  EXPECT_NE(Log().find("=== CleanAddr : [][" + text + "][][N]\r\n"), std::string::npos);
  // A log in the working directory would mean that the Folder setting was not used.
  EXPECT_FALSE(std::filesystem::exists("Adrona.log"));
}

TEST_F(ExportsTest, TimeoutSettingIsInSeconds) {
  sim::AddressEngine engine(sim::PerProcessLoopback(3));
  sim::EngineReply silent;
  // The engine takes the connection but sends no reply, so the wait can end only by the time-out.
  silent.answer = false;
  engine.SetReply(silent);
  ASSERT_TRUE(engine.Start());
  ASSERT_EQ(Get<SetEnginePropFn>("SetEngineProp")(engine.address().c_str(), engine.port()), 1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Get<CleanAddrFn>("CleanAddr")("", "x", "", "", 0), 0);
  // One second, not one millisecond: the engine had the time to answer.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
  EXPECT_NE(Log().find("*** recv1 : failure(nTotByte=0;)\r\n"), std::string::npos);
}

}  // namespace
