// How a reply read that fails is sorted: a broken connection or a time-out
// ends the query at once, a failure that may pass is retried after a pause
// (until the reply's deadline), and any failure in the header ends it. The
// result area is blank whenever the query fails.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "addressclient/engine_exchange.h"
#include "addressclient/reply_layout.h"
#include "addressclient/request_record.h"
#include "platform/base/fault_env.h"
#include "platform/base/folders.h"
#include "platform/base/scratch_dir.h"
#include "sim/address/address_engine.h"
#include "sim/web/loopback.h"

namespace adrona {
namespace {

using namespace std::chrono_literals;
using plat::env::Call;
using plat::env::ScopedFault;

class EngineExchangeFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::EngineReply reply;
    reply.candidates = {"first candidate", "second candidate"};
    engine_.SetReply(reply);
    ASSERT_TRUE(engine_.Start());
    timing_.timeout = 5s;
    timing_.read_pause = 5ms;
    timing_.connect_retry_pause = 5ms;
  }

  // One query; the fault, when given, is bound to this thread (the engine's
  // own reads and waits are not counted).
  bool Query(std::optional<Call> kind = {}, int nth = 1, int err = 0, int times = 1,
             int* seen = nullptr) {
    std::optional<ScopedFault> fault;
    if (kind) {
      fault.emplace(*kind, nth, err, times);
      fault->OnlyThisThread();
    }
    area_.assign(kResultAreaSize, '#');
    const bool ok =
        CleanAddress(engine_.address(), static_cast<unsigned>(engine_.port()),
                     BuildRequestRecord("", "seoul", "", "Y", 0), area_.data(), timing_, log_);
    if (fault && seen) *seen = fault->seen();
    return ok;
  }
  bool AreaBlank() const { return area_ == std::string(kResultAreaSize, ' '); }
  std::string Log() const {
    std::string s;
    plat::ReadFile(log_.path(), s);
    return s;
  }

  plat::ScratchDir dir_;
  sim::AddressEngine engine_{sim::PerProcessLoopback(4)};
  ExchangeTiming timing_;
  AddressLog log_{dir_.path()};
  std::string area_;
};

TEST_F(EngineExchangeFaultsTest, AFailedReadIsSortedIntoBrokenTimedOutAndTransient) {
  // The reply comes in one piece: one read for the header, one for the data.
  int reads = 0, waits = 0;
  ASSERT_TRUE(Query(Call::kRecv, 1000, 0, 1, &reads));
  ASSERT_TRUE(Query(Call::kPoll, 1000, 0, 1, &waits));
  ASSERT_EQ(reads, 2);
  struct Case {
    const char* what;
    Call kind;
    int nth;  // 0: the last wait of the exchange
    int err;
    bool ok;
    const char* log;
  } cases[] = {
      {"header read fails", Call::kRecv, 1, ENOMEM, false, "*** recv1 : failure(nTotByte=0;)"},
      {"data read reset", Call::kRecv, 2, ECONNRESET, false, "*** SendRecv : connection failed"},
      {"data read aborted", Call::kRecv, 2, ECONNABORTED, false,
       "*** SendRecv : connection failed"},
      {"data read times out", Call::kRecv, 2, EAGAIN, false, "*** SendRecv : time-out"},
      {"data read short of memory", Call::kRecv, 2, ENOMEM, true, nullptr},
      {"data wait fails", Call::kPoll, 0, ENOMEM, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t logBefore = Log().size();
    EXPECT_EQ(Query(c.kind, c.nth == 0 ? waits : c.nth, c.err), c.ok);
    const std::string log = Log().substr(logBefore);
    if (c.ok) {
      EXPECT_EQ(area_.substr(kHeaderSize, 15), "first candidate");
    } else {
      EXPECT_TRUE(AreaBlank());
      EXPECT_NE(log.find(c.log), std::string::npos) << log;
    }
  }
}

TEST_F(EngineExchangeFaultsTest, FailuresThatMayPassAreRetriedOnlyUntilTheDeadline) {
  timing_.timeout = 300ms;
  timing_.read_pause = 50ms;
  // Every data read fails as if it might pass: the deadline, not the count of
  // tolerated failures, ends the query.
  EXPECT_FALSE(Query(Call::kRecv, 2, ENOMEM, -1));
  EXPECT_TRUE(AreaBlank());
  const std::string log = Log();
  EXPECT_NE(log.find("*** SendRecv : time-out"), std::string::npos) << log;
  EXPECT_EQ(log.find("too many failed reads"), std::string::npos);
  // With no deadline in reach, the tolerated count ends it.
  timing_.timeout = 60s;
  timing_.read_pause = 1ms;
  EXPECT_FALSE(Query(Call::kRecv, 2, ENOMEM, -1));
  EXPECT_NE(Log().find("*** SendRecv : too many failed reads"), std::string::npos);
}

}  // namespace
}  // namespace adrona
