// Event delivery from worker threads to sinks on the host's apartment, and
// the result stores read from inside the handlers.
#include <gtest/gtest.h>

#include <thread>

#include "automation/test_support.h"
#include "platform/com/global_interface_table.h"
#include "platform/com/variant.h"

namespace vonaril {
namespace {

using namespace vonaril::testing;
using plat::com::BStr;
using plat::com::ComPtr;

// Gives each test a logged-in object that lives in the host's apartment. The object and its
// connections are made and released on the host thread, while tests call the entries from other
// threads, usually by OnWorker. Advise cookies collect in advised for TearDown, so a test that
// disconnects a sink itself also removes its entry.
class EventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.Run([&] {
      obj = NewObject();
      LogIn(obj.get(), f);
    });
  }
  void TearDown() override {
    host.Run([&] {
      for (auto& [cp, cookie] : advised) cp->Unadvise(cookie);
      advised.clear();
      obj.Reset();
    });
  }

  // Creates and connects a sink on the host thread.
  ComPtr<RecordingSink> Connect(const char* name, std::vector<std::string>* order = nullptr) {
    // The sink is made on the host thread so that it belongs to that apartment, where its events
    // are then expected.
    ComPtr<RecordingSink> sink;
    host.Run([&] {
      sink = ComPtr<RecordingSink>::Adopt(new RecordingSink(name, order));
      ComPtr<IConnectionPointContainer> cpc;
      ASSERT_EQ(S_OK, obj.As(&cpc));
      ComPtr<IConnectionPoint> cp;
      ASSERT_EQ(S_OK, cpc->FindConnectionPoint(DIID__IZavAdiEvents, cp.put()));
      DWORD cookie = 0;
      ASSERT_EQ(S_OK, cp->Advise(sink.get(), &cookie));
      advised.emplace_back(cp, cookie);
    });
    return sink;
  }

  // Calls fn on a worker thread with a single-threaded apartment of its own,
  // the way the engine's dispatcher does, and waits for it.
  void OnWorker(const std::function<void(IZavAdi*)>& fn) {
    IZavAdi* target = f.last->callbacks();
    std::thread t([&] {
      CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
      fn(target);
      CoUninitialize();
    });
    // The calling thread blocks here, not the host thread, which stays free to run the sink calls
    // the worker waits for.
    t.join();
  }

  BStr Password() { return plat::com::BStr(plat::AnsiToWide(f.last->password())); }

  HostThread host;
  FakeFactory f;
  ComPtr<IZavAdi> obj;
  std::vector<std::pair<ComPtr<IConnectionPoint>, DWORD>> advised;
};

// Calls the object by raw pointer from a foreign apartment and expects refusal from the members
// but not from identity, type information or callback entries; the same Logout through the table's
// proxy then succeeds.
TEST_F(EventsTest, MembersRunOnTheHomeThreadOnlyAndAProxyCarriesThemThere) {
  IGlobalInterfaceTable* git = plat::com::GlobalInterfaceTable();
  DWORD cookie = 0;
  // Registered on the home thread, so that the proxy taken later leads back to this apartment.
  host.Run(
      [&] { ASSERT_EQ(S_OK, git->RegisterInterfaceInGlobal(obj.get(), IID_IDispatch, &cookie)); });
  IZavAdi* raw = obj.get();
  BStr pw = Password();
  auto sink = Connect("sink");
  std::thread other([&] {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // The raw pointer: every kind of member refuses and leaves its outputs.
    LONG err = 7, detail = 7, count = 7;
    EXPECT_EQ(RPC_E_WRONG_THREAD, raw->Logout(&detail, &err));
    EXPECT_EQ(RPC_E_WRONG_THREAD, raw->SMS_Send_CalleePhone_ClearAll());
    EXPECT_EQ(RPC_E_WRONG_THREAD, raw->get_nSMS_Send_CalleePhone_AddCnt(&count));
    EXPECT_EQ(RPC_E_WRONG_THREAD, raw->CallConf_GetInfo(&detail, &err));
    VARIANT cell;
    VariantInit(&cell);
    BStr column = B("szPhone");
    EXPECT_EQ(RPC_E_WRONG_THREAD, raw->get_GetData_PhoneList(1, 0, column.get(), &cell));
    EXPECT_EQ(VT_EMPTY, cell.vt);
    // Still the 7 set beforehand: a refused call writes nothing, and 7 differs from the 0 a
    // completed Logout stores.
    EXPECT_EQ(7, err);
    EXPECT_EQ(7, detail);
    EXPECT_EQ(7, count);
    // Logout through IDispatch: pErrDetail by reference, pErr as the result.
    VARIANT out;
    out.vt = VT_BYREF | VT_I4;
    LONG dispDetail = 7;
    out.plVal = &dispDetail;
    // One positional argument, the detail by reference. The same args serve the refused and the
    // proxied call, so dispDetail turns from 7 to 0 just when Logout really runs.
    DISPPARAMS args = {&out, nullptr, 1, 0};
    plat::com::Variant result;
    // DispInvoke hands a member's failure over as an exception.
    EXCEPINFO ei{};
    EXPECT_EQ(DISP_E_EXCEPTION, raw->Invoke(0x68, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                                            &args, &result, &ei, nullptr));
    EXPECT_EQ(RPC_E_WRONG_THREAD, ei.scode);
    SysFreeString(ei.bstrSource);
    EXPECT_EQ(7, dispDetail);
    // Identity, type information and the callback entries are free-threaded.
    ComPtr<IConnectionPointContainer> cpc;
    EXPECT_EQ(S_OK, raw->QueryInterface(IID_IConnectionPointContainer, cpc.put_void()));
    UINT infos = 0;
    EXPECT_EQ(S_OK, raw->GetTypeInfoCount(&infos));
    EXPECT_EQ(S_OK, raw->_Event_HeartBeat(pw.get(), 5));
    // Through the table's proxy the call runs, on the home thread.
    ComPtr<IDispatch> proxy;
    ASSERT_EQ(S_OK, git->GetInterfaceFromGlobal(cookie, IID_IDispatch, proxy.put_void()));
    plat::com::Variant proxied;
    EXPECT_EQ(S_OK, proxy->Invoke(0x68, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &args,
                                  &proxied, nullptr, nullptr));
    EXPECT_EQ(0, dispDetail);
    // The proxy belongs to this thread's apartment and has to go before CoUninitialize ends it.
    proxy.Reset();
    CoUninitialize();
  });
  other.join();
  host.Run([&] { git->RevokeInterfaceFromGlobal(cookie); });
  EXPECT_EQ(1, f.last->logouts);           // the proxied call only
  ASSERT_EQ(1u, sink->received().size());  // the heartbeat entry raised its event
  EXPECT_EQ(host.id(), sink->received()[0].thread);
}

TEST_F(EventsTest, SinksReceiveOnTheHostThreadInConnectionOrderDespiteAFailingOne) {
  std::vector<std::string> order;
  auto first = Connect("first", &order);
  auto second = Connect("second", &order);
  // The failing result must neither stop the round nor reach the worker, which still gets S_OK.
  first->onEvent = [](const Received&) { return E_FAIL; };
  BStr pw = Password();
  OnWorker([&](IZavAdi* o) { EXPECT_EQ(S_OK, o->_Event_Logout(pw.get(), 105)); });
  EXPECT_EQ((std::vector<std::string>{"first", "second"}), order);
  auto got = second->received();
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(0x67, got[0].id);
  EXPECT_EQ(std::vector<std::string>{"105"}, got[0].args);
  EXPECT_EQ(host.id(), got[0].thread);
}

TEST_F(EventsTest, ASinkUnadvisedByAnEarlierHandlerIsSkipped) {
  auto first = Connect("first");
  auto second = Connect("second");
  first->onEvent = [&](const Received&) {
    // Index 1 is the second sink, as Connect appends in order. Fire copied both sinks before the
    // first call, so it is the Connected check that keeps the second from being called.
    advised[1].first->Unadvise(advised[1].second);
    return S_OK;
  };
  BStr pw = Password();
  OnWorker([&](IZavAdi* o) { o->_Event_HeartBeat(pw.get(), 7); });
  // Already unadvised; without this TearDown would use its cookie again.
  advised.pop_back();
  EXPECT_EQ(1u, first->received().size());
  EXPECT_TRUE(second->received().empty());
}

TEST_F(EventsTest, WrongAbsentOrPrematurePasswordRaisesNothing) {
  auto sink = Connect("sink");
  BStr pw = Password();
  std::string almost = f.last->password();
  // Flips the lowest bit of the last character, r becoming s for a generated password: the length
  // stays right, so the comparison of the bytes must refuse the text.
  almost.back() ^= 1;
  BStr wrong(plat::AnsiToWide(almost)), empty = B("");
  OnWorker([&](IZavAdi* o) {
    // A refused password is still answered with S_OK, so the sink's record is the evidence.
    EXPECT_EQ(S_OK, o->_Event_Logout(wrong.get(), 1));
    EXPECT_EQ(S_OK, o->_Event_HeartBeat(nullptr, 2));
    EXPECT_EQ(S_OK, o->_Event_HeartBeat(empty.get(), 3));
  });
  EXPECT_TRUE(sink->received().empty());
  // The correct password on the same connection raises the event, which shows the silence before
  // came from the password check.
  OnWorker([&](IZavAdi* o) { o->_Event_HeartBeat(pw.get(), 4); });
  EXPECT_EQ(1u, sink->received().size());

  // A fresh object has no password before its first Login: even an empty
  // text is refused.
  ComPtr<IZavAdi> fresh;
  ComPtr<RecordingSink> freshSink;
  host.Run([&] {
    fresh = NewObject();
    freshSink = ComPtr<RecordingSink>::Adopt(new RecordingSink("fresh"));
    ComPtr<IConnectionPointContainer> cpc;
    fresh.As(&cpc);
    ComPtr<IConnectionPoint> cp;
    cpc->FindConnectionPoint(DIID__IZavAdiEvents, cp.put());
    DWORD cookie;
    cp->Advise(freshSink.get(), &cookie);
    fresh->_Event_HeartBeat(empty.get(), 1);
    fresh->_Event_HeartBeat(pw.get(), 1);  // another object's password
    cp->Unadvise(cookie);
    fresh.Reset();
  });
  EXPECT_TRUE(freshSink->received().empty());
}

TEST_F(EventsTest, ListRowsAreReadableOnlyWhileTheEventIsRaised) {
  auto sink = Connect("sink");
  // phones keeps raw BSTR pointers, so these owners have to outlive the OnWorker call below.
  BStr n1 = B("\xEC\x82\xAC\xEB\xAC\xB4\xEC\x8B\xA4"), p1 = B("0212345678");
  BStr n2 = B("mobile"), p2 = B("01099998888");
  RES_OP_USERPOS_LIST_Sub phones[] = {{7, n1.get(), p1.get(), 1, 5, 1, 1},
                                      {9, n2.get(), p2.get(), 2, 0, 0, 0x10001}};
  struct Cell {
    const char* column;
    LONG row;
    VARTYPE vt;
    std::string value;
  };
  const Cell cells[] = {
      {"szPhone", 0, VT_BSTR, "0212345678"},
      {"szPhoneName", 0, VT_BSTR, "\xEC\x82\xAC\xEB\xAC\xB4\xEC\x8B\xA4"},
      {"nPhoneCode", 1, VT_I4, "9"},
      {"szPriceCode", 0, VT_BSTR, "FREE"},
      {"szPriceCode", 1, VT_BSTR, "BASI"},
      {"bPermitCID", 0, VT_I4, "0"},    // price code 1: the integer 0
      {"bPermitCID", 1, VT_BOOL, "1"},  // the low 16 bits of 0x10001
      {"bUseCarrier", 0, VT_BOOL, "0"},
      {"bInternationalCall", 0, VT_BOOL, "1"},
      {"szphone", 0, VT_I4, "-9903"},  // names are case-sensitive
      {"szPhone", 2, VT_I4, "-9902"},  // row == nDataCnt
      {"szPhone", -1, VT_I4, "0"},     // negative rows find nothing
  };
  LONG key = 0;
  std::vector<std::string> seen;
  sink->onEvent = [&](const Received& r) {
    // Argument 5 of this event is the data key under which the rows can be read; argument 4 is the
    // row count.
    key = std::stol(r.args[5]);
    for (const Cell& c : cells) {
      plat::com::Variant v;
      BStr col = B(c.column);
      obj->get_GetData_PhoneList(key, c.row, col.get(), &v);
      // A VT_BOOL value is shown as its raw 16 bits: 0x10001 appears as 1, whereas VARIANT_TRUE
      // would appear as 65535.
      std::string value = v.vt == VT_BSTR   ? plat::WideToUtf8(TextView(v.bstrVal))
                          : v.vt == VT_BOOL ? std::to_string(static_cast<std::uint16_t>(v.boolVal))
                                            : std::to_string(v.lVal);
      EXPECT_EQ(c.vt, v.vt) << c.column << " row " << c.row;
      seen.push_back(value);
    }
    return S_OK;
  };
  BStr pw = Password(), res = B("0001"), msg = B("");
  OnWorker([&](IZavAdi* o) { o->_Event_Login(pw.get(), 0, 0, res.get(), msg.get(), 2, phones); });
  ASSERT_EQ(1u, sink->received().size());
  EXPECT_EQ("2", sink->received()[0].args[4]);
  ASSERT_EQ(std::size(cells), seen.size());
  for (std::size_t i = 0; i < seen.size(); ++i)
    EXPECT_EQ(cells[i].value, seen[i]) << cells[i].column;
  // The same key after the entry has returned gives -9901, no such entry, rather than -9902 for a
  // bad row.
  host.Run([&] {
    plat::com::Variant after;
    BStr col = B("szPhone");
    obj->get_GetData_PhoneList(key, 0, col.get(), &after);
    EXPECT_EQ(-9901, after.lVal);
  });
}

// The order of a script host: the handler only notes the key, and the host's
// next message (its next command) reads it, which must find it gone.
TEST_F(EventsTest, TheHostsNextMessageAfterTheHandlerFindsTheRowsGone) {
  auto sink = Connect("sink");
  std::vector<LONG> afterwards;
  HWND window = nullptr;
  host.Run([&] {
    // The window belongs to the host thread, so its messages run there, outside the event call.
    window = plat::com::CreateMessageWindow([&](HWND, UINT, WPARAM key, LPARAM) -> LRESULT {
      plat::com::Variant v;
      BStr col = B("szPhone");
      obj->get_GetData_PhoneList(static_cast<LONG>(key), 0, col.get(), &v);
      afterwards.push_back(v.lVal);
      return 0;
    });
  });
  sink->onEvent = [&](const Received& r) {
    // Posting returns at once, and the read waits in the host's queue until this handler is done.
    // Sending instead would read the rows while the event is still being raised.
    PostMessageA(window, WM_APP, static_cast<WPARAM>(std::stol(r.args[5])), 0);
    return S_OK;
  };
  BStr n = B("office"), p = B("0212345678"), pw = Password(), res = B("0001"), msg = B("");
  RES_OP_USERPOS_LIST_Sub phone[] = {{7, n.get(), p.get(), 1, 5, 1, 1}};
  constexpr int kRounds = 20;
  OnWorker([&](IZavAdi* o) {
    for (int i = 0; i < kRounds; ++i)
      o->_Event_Login(pw.get(), 0, 0, res.get(), msg.get(), 1, phone);
  });
  host.Run([&] { plat::com::DestroyMessageWindow(window); });  // behind every posted read
  // Twenty entries are expected, so a lost message fails the test as well as a row that was still
  // readable.
  EXPECT_EQ(std::vector<LONG>(kRounds, -9901), afterwards);
}

TEST_F(EventsTest, DataKeysWrapToOneAfterTenThousand) {
  auto sink = Connect("sink");
  BStr pw = Password();
  RES_OP_VOICEMSG_DEL row{42};
  OnWorker([&](IZavAdi* o) {
    for (int i = 0; i < 10001; ++i) o->_Event_VoiceMsg_Delete(pw.get(), 0, 1, &row);
  });
  auto got = sink->received();
  ASSERT_EQ(10001u, got.size());
  // The key is argument 2 in this event. Keys start at 1, so index i holds key i + 1: index 9999
  // has 10000, and the call after it starts over at 1.
  EXPECT_EQ("1", got[0].args[2]);
  EXPECT_EQ("10000", got[9999].args[2]);
  EXPECT_EQ("1", got[10000].args[2]);
}

// Covers a handler that drops the host's last reference while the worker is still inside the entry
// that raised the event. destroyedOn stays 0 until the engine is gone and then names the thread
// that destroyed it.
TEST_F(EventsTest, HostReleasingTheObjectInsideAHandlerDoesNotDeadlock) {
  auto sink = Connect("sink");
  sink->onEvent = [&](const Received&) {
    for (auto& [cp, cookie] : advised) cp->Unadvise(cookie);
    advised.clear();
    obj.Reset();  // the host's last reference
    return S_OK;
  };
  BStr pw = Password();
  DWORD worker = 0;
  OnWorker([&](IZavAdi* o) {
    worker = GetCurrentThreadId();
    o->_Event_Logout(pw.get(), 0);
  });
  // The worker's entry held the last reference: the object (and its engine)
  // went on a thread of its own, neither on the worker nor blocking the host.
  for (int i = 0; i < 500 && f.destroyedOn.load() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The wait above ends after about five seconds (500 times 10 ms), so a destruction that never
  // comes fails here instead of blocking the test.
  EXPECT_NE(0u, f.destroyedOn.load());
  EXPECT_NE(worker, f.destroyedOn.load());
  EXPECT_NE(host.id(), f.destroyedOn.load());
  bool served = false;
  // Shows that the host thread still runs new work; a deadlock would hang here.
  host.Run([&] { served = true; });
  EXPECT_TRUE(served);
  EXPECT_EQ(1u, sink->received().size());
}

}  // namespace
}  // namespace vonaril
