// The phone-manager object with its real session engine (the default
// factory), driven through its vtable on a host STA thread, against the
// gateway peer on this process's own loopback address.
#include "automation/session_adapter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "automation/test_support.h"
#include "platform/base/clock.h"
#include "platform/base/folders.h"
#include "platform/base/ini.h"
#include "platform/base/scratch_dir.h"
#include "protocol/codes.h"
#include "session/session_settings.h"
#include "sim/gateway/gateway_peer.h"
#include "sim/web/loopback.h"

namespace vonaril {
namespace {

using namespace std::chrono_literals;
using namespace vonaril::testing;
using plat::com::BStr;
using plat::com::ComPtr;

constexpr DISPID kEvLogin = 0x65, kEvSetUsingPhone = 0x66, kEvLogout = 0x67, kEvLoginState = 0x69,
                 kEvHeartBeat = 0x6a;
constexpr auto kWait = 20000ms;  // a hang guard only

using Result = std::pair<LONG, LONG>;  // pErr, pErrDetail

constexpr char kPartner[] = "LP01";
constexpr char kPartnerPassword[] = "partner-pw7";
constexpr char kAlice[] = "alice";
constexpr char kAlicePassword[] = "alice-pw1";

sim::GatewayPhone Phone(int position, std::string number, int price, int sms) {
  sim::GatewayPhone p;
  p.position = position;
  p.phone = std::move(number);
  p.name = "line " + std::to_string(position);
  p.price_code = price;
  p.sms_cnt = sms;
  return p;
}

// A phone row as GetData_PhoneList shows it inside the handler.
struct Row {
  std::string code, phone, price, freeSms;
  bool operator==(const Row&) const = default;
};
void PrintTo(const Row& r, std::ostream* os) {
  *os << "{" << r.code << ", " << r.phone << ", " << r.price << ", " << r.freeSms << "}";
}

class ObjectWithEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    address_ = sim::PerProcessLoopback(3);
    peer_ = std::make_unique<sim::GatewayPeer>(address_);
    peer_->AddPartner({kPartner, kPartnerPassword, "0001", "library partner"});
    sim::GatewayAccount alice;
    alice.id = kAlice;
    alice.password = kAlicePassword;
    alice.entry_id = 4711;
    peer_->AddAccount(alice);
    sim::GatewayPhone first = Phone(11, "07011110001", 2, 7);
    first.international_call = true;
    first.permit_cid = true;
    peer_->AddPhone(kAlice, first);
    peer_->AddPhone(kAlice, Phone(12, "07011110002", 1, 0));
    peer_->AddPhone(kAlice, Phone(13, "07011110003", 9, 3));
    ASSERT_TRUE(peer_->Start()) << "gateway peer on " << address_;

    // The engine reads Vonaril.ini from the host's folder at the first Login.
    const std::string exe = plat::ExeFolder();
    std::filesystem::create_directories(exe);
    const std::string ini = plat::JoinPath(exe, kSessionSettingsFile);
    const std::pair<const char*, std::string> keys[] = {
        {"ServiceHost", address_},
        {"FallbackGateway", sim::PerProcessLoopback(7)},  // nothing listens there
        {"ClientLoginCAFile", peer_->CaFile()},
        {"ConnectTimeoutMs", "2000"},
        {"LookupTimeoutMs", "2000"},
    };
    for (const auto& [k, v] : keys) ASSERT_TRUE(plat::IniWrite(ini, kSessionSettingsSection, k, v));

    host_ = std::make_unique<HostThread>();
    host_->Run([&] {
      obj_ = NewObject();
      sink_ = ComPtr<RecordingSink>::Adopt(new RecordingSink("host"));
      sink_->onEvent = [this](const Received& r) { return onEvent ? onEvent(r) : S_OK; };
      ComPtr<IConnectionPointContainer> cpc;
      ASSERT_EQ(S_OK, obj_.As(&cpc));
      ASSERT_EQ(S_OK, cpc->FindConnectionPoint(DIID__IZavAdiEvents, cp_.put()));
      ASSERT_EQ(S_OK, cp_->Advise(sink_.get(), &cookie_));
    });
  }

  void TearDown() override {
    if (host_) {
      host_->Run([&] {
        if (cp_ && cookie_) cp_->Unadvise(cookie_);
        cp_.Reset();
        obj_.Reset();  // the engine goes here, on the host thread
      });
      host_.reset();
    }
    peer_.reset();
    plat::ResetClock();
  }

  // Runs fn on the host thread; the object's methods are called there.
  void OnHost(const std::function<void()>& fn) { host_->Run(fn); }

  Result Login(const char* id = kAlice, const char* password = kAlicePassword,
               LONG notiSeconds = 1) {
    LONG err = 1, detail = 1;
    OnHost([&] {
      BStr pc = B(kPartner), pp = B(kPartnerPassword), i = B(id), pw = B(password);
      obj_->Login(11, pc.get(), pp.get(), 1, i.get(), pw.get(), 0, 0, notiSeconds, &detail, &err);
    });
    return {err, detail};
  }
  Result SetUsingPhone(const char* number) {
    LONG err = 1, detail = 1;
    OnHost([&] {
      BStr n = B(number);
      obj_->SetUsingPhone(n.get(), &detail, &err);
    });
    return {err, detail};
  }
  Result Logout() {
    LONG err = 1, detail = 1;
    OnHost([&] { obj_->Logout(&detail, &err); });
    return {err, detail};
  }

  // The first event that matches, waiting for it.
  std::optional<Received> WaitEvent(const std::function<bool(const Received&)>& match,
                                    std::chrono::milliseconds t = kWait) {
    const auto until = std::chrono::steady_clock::now() + t;
    do {
      for (const Received& r : sink_->received())
        if (match(r)) return r;
      std::this_thread::sleep_for(5ms);
    } while (std::chrono::steady_clock::now() < until);
    return std::nullopt;
  }
  std::optional<Received> WaitEvent(DISPID id, std::vector<std::string> args = {}) {
    return WaitEvent(
        [&](const Received& r) { return r.id == id && (args.empty() || r.args == args); });
  }
  void SetHandler(std::function<HRESULT(const Received&)> fn) {
    OnHost([&] { onEvent = std::move(fn); });
  }

  // Logs alice in and waits for the successful EventLogin.
  void LogIn() {
    ASSERT_EQ(Login(), Result(0, 0));
    ASSERT_TRUE(WaitEvent(kEvLogin));
    ASSERT_EQ("0", WaitEvent(kEvLogin)->args[0]);
  }

  // On the host thread: waits (without serving it) until a call of a worker
  // stands in this thread's queue, i.e. an event is waiting for the host.
  static bool WaitForQueuedCall() {
    MSG msg;
    for (int i = 0; i < 1000; ++i) {
      if (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // Read by the engine created at the next first Login.
  void SetBrowserCommand(const std::string& command) {
    const std::string ini = plat::JoinPath(plat::ExeFolder(), kSessionSettingsFile);
    ASSERT_TRUE(plat::IniWrite(ini, kSessionSettingsSection, "BrowserCommand", command));
  }

  Row ReadRow(LONG key, LONG row) {
    auto cell = [&](const char* column) {
      plat::com::Variant v;
      BStr c = B(column);
      obj_->get_GetData_PhoneList(key, row, c.get(), &v);
      return v.vt == VT_BSTR ? plat::WideToUtf8(TextView(v.bstrVal)) : std::to_string(v.lVal);
    };
    return {cell("nPhoneCode"), cell("szPhone"), cell("szPriceCode"), cell("nFreeSMSCnt")};
  }

  std::string address_;
  plat::ScratchDir scratch_;  // before any thread: it sets the environment
  std::unique_ptr<sim::GatewayPeer> peer_;
  std::unique_ptr<HostThread> host_;
  ComPtr<IZavAdi> obj_;
  ComPtr<RecordingSink> sink_;
  ComPtr<IConnectionPoint> cp_;
  DWORD cookie_ = 0;
  std::function<HRESULT(const Received&)> onEvent;  // on the host thread
};

TEST_F(ObjectWithEngine, LoginToLogoutRaisesTheSessionEventsOnTheHostThread) {
  peer_->SetHeartbeat(1);
  std::vector<Row> inside;
  SetHandler([&](const Received& r) {
    if (r.id == kEvLogin && r.args[0] == "0") {
      const LONG count = std::stol(r.args[4]), key = std::stol(r.args[5]);
      for (LONG i = 0; i < count; ++i) inside.push_back(ReadRow(key, i));
    }
    return S_OK;
  });
  LogIn();
  std::optional<Received> login = WaitEvent(kEvLogin);
  ASSERT_TRUE(login);
  EXPECT_EQ(host_->id(), login->thread);
  ASSERT_EQ(6u, login->args.size());
  EXPECT_EQ((std::vector<std::string>{"0", "0", "", "", "3"}),
            std::vector<std::string>(login->args.begin(), login->args.begin() + 5));
  const std::vector<Row> phones = {{"11", "07011110001", "BASI", "7"},
                                   {"12", "07011110002", "FREE", "0"},
                                   {"13", "07011110003", "", "3"}};  // other codes: no name
  std::vector<Row> got;
  OnHost([&] { got = inside; });  // after the handler has returned
  EXPECT_EQ(phones, got);
  // The rows lived only while the event was raised: the worker drops them as
  // soon as the sink has returned, which may be just after the host's next
  // message ran.
  std::string after;
  for (int i = 0; i < 200 && after != "-9901"; ++i) {
    OnHost([&] { after = ReadRow(std::stol(login->args[5]), 0).code; });
    if (after != "-9901") std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ("-9901", after);

  // Looked up by its digits alone.
  EXPECT_EQ(SetUsingPhone("070-1111-0001"), Result(0, 0));
  EXPECT_TRUE(WaitEvent(kEvSetUsingPhone, {"0", "0", "07011110001", "BASI", "7", "1", "0", "1"}));
  OnHost([&] {
    plat::com::Variant using_;
    obj_->get_GetData_UsingPhone(&using_);
    ASSERT_EQ(VT_BSTR, using_.vt);
    EXPECT_EQ("07011110001", plat::WideToUtf8(TextView(using_.bstrVal)));
  });

  std::optional<Received> beat = WaitEvent(kEvHeartBeat);
  ASSERT_TRUE(beat);
  EXPECT_EQ(host_->id(), beat->thread);

  EXPECT_EQ(Logout(), Result(0, 0));
  EXPECT_TRUE(peer_->WaitForPacket(OP_LOGOUT, kWait));
  EXPECT_TRUE(WaitEvent(kEvLogout, {"0"}));
  // The answer closes the connection.
  EXPECT_TRUE(peer_->WaitForOpenConnections(0, kWait));
  EXPECT_TRUE(WaitEvent(kEvLoginState, {"-12", "0"}));
}

TEST_F(ObjectWithEngine, RefusalsThatNeedALoggedInSession) {
  LogIn();
  struct Case {
    const char* what;
    std::function<Result()> call;
    Result want;
  };
  const Case cases[] = {
      {"Login again, same account", [&] { return Login(); }, {-210101, 1}},
      {"Login again, other account", [&] { return Login("bobby", "bobby-pw"); }, {-210101, 0}},
      {"Login again, other password", [&] { return Login(kAlice, "alice-pw2"); }, {-210101, 0}},
      {"phone not in the list", [&] { return SetUsingPhone("07099990000"); }, {-210201, 1}},
  };
  for (const Case& c : cases) {
    plat::ShiftClock(1100ms);  // past the call throttle
    EXPECT_EQ(c.want, c.call()) << c.what;
  }
  // Nothing of it reached the gateway.
  EXPECT_EQ(1, peer_->ConnectionCount());
  int logins = 0, selects = 0;
  for (const sim::ReceivedPacket& p : peer_->Packets()) {
    logins += p.op == OP_LOGIN;
    selects += p.op == OP_USERPOS_SEL;
  }
  EXPECT_EQ(1, logins);
  EXPECT_EQ(0, selects);
}

TEST_F(ObjectWithEngine, LogoutAfterTheConnectionDroppedReportsNotConnected) {
  LogIn();
  peer_->Disconnect();
  ASSERT_TRUE(
      WaitEvent([](const Received& r) { return r.id == kEvLoginState && r.args[0] == "-5"; }));
  EXPECT_EQ(Logout(), Result(-100101, 2));
  EXPECT_TRUE(WaitEvent(kEvLoginState, {"-2", "0"}));
}

// A feature that records what reaches it and raises what the test asks for.
class ProbeFeature final : public CFeature {
 public:
  explicit ProbeFeature(FeatureServices& s) : events(s.events) {}
  bool Call(const FeatureCall& call, MethodResult& out) override {
    if (call.dispid != kDispBlockingAdd) return false;
    calls.push_back(call.args.at(0).text.value_or("<null>") + "|" +
                    call.args.at(1).text.value_or("<null>"));
    out = {-100401, 2};
    return true;
  }
  bool StagedCount(StagingList list, int& count) const override {
    if (list != kListCallConfBlocking) return false;
    count = static_cast<int>(calls.size());
    return true;
  }
  bool ClearStaging(StagingList list) override {
    if (list != kListCallConfBlocking) return false;
    calls.clear();
    return true;
  }
  static constexpr DISPID kDispBlockingAdd = 0xd8;
  IFeatureEvents& events;
  std::vector<std::string> calls;  // host thread only
};

TEST_F(ObjectWithEngine, FeatureMembersReachTheirFeatureAndItsListEventsTheHost) {
  ProbeFeature* probe = nullptr;
  SessionFactory previous = SetSessionFactory([&](SessionHost& host) {
    SessionAdapterOptions o;
    o.features = std::vector<FeatureFactory>{[&](FeatureServices& s) {
      auto f = std::make_unique<ProbeFeature>(s);
      probe = f.get();
      return f;
    }};
    return std::make_unique<SessionAdapter>(host, std::move(o));
  });
  LogIn();
  SetSessionFactory(std::move(previous));
  ASSERT_EQ(SetUsingPhone("07011110002"), Result(0, 0));
  ASSERT_TRUE(WaitEvent(kEvSetUsingPhone));
  ASSERT_NE(nullptr, probe);

  // Method, count and clear go to the feature that owns them; a member no
  // feature owns answers -600301.
  LONG err = 1, detail = 1, count = -1;
  OnHost([&] {
    BStr phone = B("010-1234-5678"), memo = B("본사");
    obj_->CallConf_Blocking_Add(phone.get(), memo.get(), &detail, &err);
    obj_->get_nCallConf_Blocking_AddCnt(&count);
  });
  EXPECT_EQ(Result(-100401, 2), Result(err, detail));
  EXPECT_EQ(1, count);
  EXPECT_EQ(std::vector<std::string>{plat::Utf8ToAnsi("010-1234-5678|본사")}, probe->calls);
  OnHost([&] {
    obj_->CallConf_Blocking_ClearAll();
    obj_->get_nCallConf_Blocking_AddCnt(&count);
    obj_->CallConf_GetInfo(&detail, &err);
  });
  EXPECT_EQ(0, count);
  EXPECT_EQ(Result(-600301, 0), Result(err, detail));

  // A list event raised from a worker: the rows are readable inside the
  // handler; an event that does not fit its entry is dropped.
  constexpr DISPID kEntryBlockingList = 0xf9, kEvBlockingList = 0xd1;
  std::vector<std::string> cells;
  SetHandler([&](const Received& r) {
    if (r.id != kEvBlockingList) return S_OK;
    const LONG key = std::stol(r.args.at(2));
    for (LONG row : {0, 1}) {
      for (const char* column : {"szBlockingPhone", "szBlockingMemo"}) {
        plat::com::Variant v;
        BStr c = B(column);
        obj_->get_GetData_CallConfBlockingList(key, row, c.get(), &v);
        cells.push_back(v.vt == VT_BSTR ? plat::WideToUtf8(TextView(v.bstrVal))
                                        : std::to_string(v.lVal));
      }
    }
    return S_OK;
  });
  std::thread worker([&] {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    FeatureEvent bad{kEntryBlockingList, {0, "two"}, {}};
    probe->events.Raise(bad);
    FeatureEvent ev{kEntryBlockingList,
                    {0, 2},
                    {{"01012345678", plat::Utf8ToAnsi("본사")}, {"0212345678", ""}}};
    probe->events.Raise(ev);
    CoUninitialize();
  });
  worker.join();
  std::optional<Received> got = WaitEvent(kEvBlockingList);
  ASSERT_TRUE(got);
  EXPECT_EQ((std::vector<std::string>{"0", "2", got->args.at(2)}), got->args);
  EXPECT_EQ((std::vector<std::string>{"01012345678", "본사", "0212345678", ""}), cells);
  const std::vector<Received> all = sink_->received();
  EXPECT_EQ(1, std::count_if(all.begin(), all.end(),
                             [](const Received& r) { return r.id == kEvBlockingList; }));
}

TEST_F(ObjectWithEngine, OpenUrlAuthenticatePcWithoutABrowserReportsIt) {
  SetBrowserCommand(scratch_ / "no-such-browser" + " %u");
  LogIn();
  ASSERT_EQ(SetUsingPhone("07011110002"), Result(0, 0));
  ASSERT_TRUE(WaitEvent(kEvSetUsingPhone));
  LONG err = 1, detail = 1;
  OnHost([&] { obj_->OpenURL_AuthenticatePC(&detail, &err); });
  EXPECT_EQ(-210301, err);
  EXPECT_EQ(0, detail);
}

TEST_F(ObjectWithEngine, OpenUrlAuthenticatePcOpensThePageOfThisLoginAndPhone) {
  std::string opened;
  int width = 0, height = 0;
  SessionFactory previous = SetSessionFactory([&](SessionHost& host) {
    SessionAdapterOptions o;
    o.openPage = [&](const std::string& url, int w, int h) {
      opened = url;
      width = w;
      height = h;
      return true;
    };
    return std::make_unique<SessionAdapter>(host, std::move(o));
  });
  LogIn();
  ASSERT_EQ(SetUsingPhone("07011110002"), Result(0, 0));
  ASSERT_TRUE(WaitEvent(kEvSetUsingPhone));
  LONG err = 1, detail = 1;
  OnHost([&] { obj_->OpenURL_AuthenticatePC(&detail, &err); });
  SetSessionFactory(std::move(previous));
  EXPECT_EQ(0, err);
  std::optional<sim::ReceivedPacket> select = peer_->WaitForPacket(OP_USERPOS_SEL, kWait);
  ASSERT_TRUE(select);
  const std::string session = sim::TagValue(select->tags, TAG_SESSION_ID);
  ASSERT_FALSE(session.empty());
  EXPECT_EQ("http://" + address_ +
                ":43212/pcphoneweb/index.jsp?RID=32&entry_id=4711&phone_id=12&session=" + session,
            opened);
  EXPECT_EQ(500, width);
  EXPECT_EQ(500, height);
}

TEST_F(ObjectWithEngine, OpenUrlAuthenticatePcStartsTheBrowserOfTheSetting) {
  // A fake browser that records its arguments, one per line.
  const std::string browser = scratch_ / "browser", record = scratch_ / "argv.txt";
  const std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                             record + ".tmp\" && mv \"" + record + ".tmp\" \"" + record + "\"\n";
  ASSERT_TRUE(plat::WriteFileAtomic(browser, script, 0755));
  SetBrowserCommand(browser + " --app=%u --window-size=%w,%h");
  LogIn();
  ASSERT_EQ(SetUsingPhone("07011110002"), Result(0, 0));
  ASSERT_TRUE(WaitEvent(kEvSetUsingPhone));
  LONG err = 1, detail = 1;
  OnHost([&] { obj_->OpenURL_AuthenticatePC(&detail, &err); });
  EXPECT_EQ(Result(0, 0), Result(err, detail));

  std::optional<sim::ReceivedPacket> select = peer_->WaitForPacket(OP_USERPOS_SEL, kWait);
  ASSERT_TRUE(select);
  const std::string session = sim::TagValue(select->tags, TAG_SESSION_ID);
  std::string argv;
  const auto until = std::chrono::steady_clock::now() + kWait;
  while (!plat::ReadFile(record, argv) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ("--app=http://" + address_ +
                ":43212/pcphoneweb/index.jsp?RID=32&entry_id=4711&phone_id=12&session=" + session +
                "\n--window-size=500,500\n",
            argv);
}

TEST_F(ObjectWithEngine, ReleasingTheObjectInsideAHandlerEndsTheEngine) {
  peer_->SetHeartbeat(1);
  std::atomic<bool> released{false};
  SetHandler([&](const Received& r) {
    if (r.id == kEvHeartBeat && obj_) {
      cp_->Unadvise(cookie_);
      cookie_ = 0;
      cp_.Reset();
      obj_.Reset();  // the host's last reference, while the dispatcher waits for this call
      released = true;
    }
    return S_OK;
  });
  LogIn();
  const auto until = std::chrono::steady_clock::now() + kWait;
  while (!released && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(released);
  // The engine went (its socket with it) and the host thread still serves.
  EXPECT_TRUE(peer_->WaitForOpenConnections(0, kWait));
  bool served = false;
  OnHost([&] { served = true; });
  EXPECT_TRUE(served);
}

TEST_F(ObjectWithEngine, ReleasingTheObjectWhileWorkersWaitForTheHost) {
  peer_->SetHeartbeat(1);
  ASSERT_EQ(Login(kAlice, kAlicePassword, 1), Result(0, 0));
  ASSERT_TRUE(WaitEvent(kEvHeartBeat));
  OnHost([&] {
    // Busy long enough that a heartbeat and a login-state report queue up
    // behind this call, their workers waiting; then the last reference goes.
    std::this_thread::sleep_for(1500ms);
    cp_->Unadvise(cookie_);
    cookie_ = 0;
    cp_.Reset();
    obj_.Reset();
  });
  EXPECT_TRUE(peer_->WaitForOpenConnections(0, kWait));
  bool served = false;
  OnHost([&] { served = true; });
  EXPECT_TRUE(served);
}

// A host that lets go of the object and leaves its apartment while events are
// on their way: the worker holding the last reference must not destroy the
// engine it runs in; the engine still ends, its socket with it.
TEST_F(ObjectWithEngine, AHostThatLeavesWhileEventsAreOnTheirWayEndsTheEngineCleanly) {
  peer_->SetHeartbeat(1);
  ASSERT_EQ(Login(kAlice, kAlicePassword, 1), Result(0, 0));
  ASSERT_TRUE(WaitEvent(kEvHeartBeat));
  OnHost([&] {
    // Busy until a heartbeat event waits for this thread, then the host's
    // last reference goes and the thread leaves without pumping again.
    ASSERT_TRUE(peer_->WaitForPacket(OP_HEARTBEAT, 10s, peer_->PacketCount()));
    ASSERT_TRUE(WaitForQueuedCall());
    cp_->Unadvise(cookie_);
    cookie_ = 0;
    cp_.Reset();
    obj_.Reset();
  });
  host_.reset();
  EXPECT_TRUE(peer_->WaitForOpenConnections(0, kWait));
}

TEST_F(ObjectWithEngine, AReconnectingLoginServesTheEventTheOldDispatcherWaitsToDeliver) {
  // The partner authentication stays unanswered, so a second Login starts
  // over on a new connection; heartbeats keep the old dispatcher raising.
  peer_->SetSilence(sim::Silence::kNoAnswers);
  peer_->SetHeartbeat(1);
  std::atomic<bool> inLogin{false};
  std::atomic<int> servedInLogin{0};
  SetHandler([&](const Received& r) {
    if (r.id == kEvHeartBeat && inLogin) ++servedInLogin;
    return S_OK;
  });
  ASSERT_EQ(Login(kAlice, kAlicePassword, 0),
            Result(0, 0));  // no notifier: only the dispatcher raises
  ASSERT_TRUE(WaitEvent(kEvHeartBeat));
  LONG err = 1, detail = 1;
  OnHost([&] {
    // Busy until the next heartbeat has been answered by the receiver: its
    // event then waits for this thread in the dispatcher.
    ASSERT_TRUE(peer_->WaitForPacket(OP_HEARTBEAT, 10s, peer_->PacketCount()));
    ASSERT_TRUE(WaitForQueuedCall());
    plat::ShiftClock(1100ms);
    inLogin = true;
    BStr pc = B(kPartner), pp = B(kPartnerPassword), i = B(kAlice), pw = B(kAlicePassword);
    obj_->Login(11, pc.get(), pp.get(), 1, i.get(), pw.get(), 0, 0, 1, &detail, &err);
    inLogin = false;
  });
  EXPECT_EQ(0, err);
  EXPECT_GE(servedInLogin.load(), 1);
  // Login returns once the connection is made; the peer may accept it later.
  EXPECT_TRUE(peer_->WaitForConnections(2, kWait));
}

}  // namespace
}  // namespace vonaril
