// The generated public header against the component's own interface: every
// member in the same vtable slot with the same dispatch ID, every event ID.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "automation/zav_adi.h"
#include "automation/zav_adi_object.h"
#include "platform/com/com.h"
#include "vonaril/zav_adi.h"
#include "vonaril/zav_adi_sink.h"

namespace {

using plat::com::ComPtr;

// A pointer to a virtual member holds 1 + the slot's byte offset in the
// vtable (the Itanium C++ ABI, which every compiler of this platform follows).
template <class PM>
std::ptrdiff_t Slot(PM pm) {
  // Mirrors the two words of a member pointer: the encoded slot, then the adjustment applied to
  // this.
  struct {
    std::ptrdiff_t ptr, adj;
  } r;
  // memcpy below copies sizeof r bytes out of pm, so a member pointer of another size must stop
  // the build instead of being read past its end.
  static_assert(sizeof(pm) == sizeof(r));
  std::memcpy(&r, &pm, sizeof r);
  // The encoded value is returned undecoded, because both interfaces use the same encoding and
  // equal slots compare equal. With 8-byte slots, slot 3 gives 1 + 3 * 8 = 25 on either side.
  return r.ptr;
}

// The .def file is expanded with each of its macros defined as a check, so a member added there is
// compared without touching this test.
TEST(PublicHeader, MembersKeepTheirSlotsAndDispatchIds) {
// cxx is the C++ method name and name the dispatch name; they differ for property getters. EXPECT
// rather than ASSERT lets one run report every member that moved.
#define ZAV_CHECK(cxx, name, id)                                           \
  EXPECT_EQ(Slot(&vonaril::IZavAdi::cxx), Slot(&::IZavAdi::cxx)) << #name; \
  EXPECT_EQ(id, zav_adi_dispid::name) << #name;
// The kind k selects the ZAV_CXX_ macro that turns name into the C++ method name.
#define ZAV_SESSION(k, name, id, ...) ZAV_CHECK(ZAV_CXX_##k(name), name, id)
#define ZAV_FEATURE(name, id, ...) ZAV_CHECK(name, name, id)
#define ZAV_CLEAR(name, id, ...) ZAV_CHECK(name, name, id)
// The generator puts get_ before the method name of a property but leaves the dispatch ID constant
// bare, so the two arguments differ here.
#define ZAV_ACCESSOR(name, id, ...) ZAV_CHECK(get_##name, name, id)
#define ZAV_ADDCNT(name, id, ...) ZAV_CHECK(get_##name, name, id)
#define ZAV_ENTRY(name, id, ...) ZAV_CHECK(name, name, id)
#define ZAV_LIST_ENTRY(name, id, ...) ZAV_CHECK(name, name, id)
#define ZAV_CUSTOM_ENTRY(name, id, ...) ZAV_CHECK(name, name, id)
#include "features/zav_adi_members.def"
#undef ZAV_SESSION
#undef ZAV_FEATURE
#undef ZAV_CLEAR
#undef ZAV_ACCESSOR
#undef ZAV_ADDCNT
#undef ZAV_ENTRY
#undef ZAV_LIST_ENTRY
#undef ZAV_CUSTOM_ENTRY
// Events are delivered by dispatch ID through Invoke, so there is an ID to compare but no slot.
#define ZAV_EVENT(name, id, params) EXPECT_EQ(id, zav_adi_event_dispid::name) << #name;
#include "features/zav_adi_events.def"
#undef ZAV_EVENT
  EXPECT_TRUE(IsEqualGUID(vonaril::CLSID_Vonaril, ::CLSID_Vonaril));
  EXPECT_TRUE(IsEqualGUID(vonaril::IID_IZavAdi, ::IID_IZavAdi));
  EXPECT_TRUE(IsEqualGUID(vonaril::DIID__IZavAdiEvents, ::DIID__IZavAdiEvents));
}

// The generated sink against what the component fires: each event reaches its
// typed method with its arguments in declaration order.
class Recorder : public ZavAdiEventsSink {
 public:
  std::vector<std::string> seen;
  void EventLogin(LONG nResult, LONG nSubResult, BSTR bstrPartnerAuthResult,
                  BSTR bstrPartnerAuthErrMsg, LONG nDataCnt, LONG nDataKey) override {
    // The second text is written as a word, so that a null BSTR can be told from an empty one.
    seen.push_back("EventLogin " + std::to_string(nResult) + " " + std::to_string(nSubResult) +
                   " " + plat::com::BStr(bstrPartnerAuthResult).Utf8() + " " +
                   (bstrPartnerAuthErrMsg ? "text" : "null") + " " + std::to_string(nDataCnt) +
                   " " + std::to_string(nDataKey));
  }
  void EventLogout(LONG nResult) override {
    // Throws before recording, so a failed call leaves seen unchanged.
    if (nResult < 0) throw std::runtime_error("the host's handler fails");
    seen.push_back("EventLogout");
  }
  void EventSMSRecvNoti(LONG nSMSID, BSTR, BSTR bstrCallerPhone, BSTR, BSTR,
                        BSTR bstrSMSMsg) override {
    seen.push_back("EventSMSRecvNoti " + std::to_string(nSMSID) + " " +
                   plat::com::BStr(bstrCallerPhone).Utf8() + " " +
                   plat::com::BStr(bstrSMSMsg).Utf8());
  }
};

// id must belong to the events interface, because the lookup result is dereferenced at once.
const plat::com::DispMember& Event(DISPID id) {
  return *plat::com::FindMember(vonaril::IZavAdiEventsInterface(), id, DISPATCH_METHOD);
}

TEST(PublicSinkHeader, EventsArriveTypedInDeclarationOrder) {
  // The sink's reference count starts at 1, and Adopt takes over that reference.
  auto host = ComPtr<Recorder>::Adopt(new Recorder);
  {
    plat::com::EventArgs a(Event(zav_adi_event_dispid::EventLogin));
    VARIANT oom;
    VariantInit(&oom);
    oom.vt = VT_ERROR;
    oom.scode = E_OUTOFMEMORY;  // a text the component could not allocate
    // Arguments are added in declaration order. The VT_ERROR value sits where the sink expects a
    // text and must reach the handler as a null BSTR, recorded as "null".
    a.Add(0).Add(-5).Add(u"OK").Add(oom).Add(2).Add(17);
    EXPECT_EQ(plat::com::FireEvent(host.get(), a), S_OK);
  }
  {
    plat::com::EventArgs a(Event(zav_adi_event_dispid::EventSMSRecvNoti));
    a.Add(9).Add(u"t").Add(u"0101").Add(u"r").Add(u"c").Add(u"hi");
    EXPECT_EQ(plat::com::FireEvent(host.get(), a), S_OK);
  }
  EXPECT_EQ(host->seen, (std::vector<std::string>{"EventLogin 0 -5 OK null 2 17",
                                                  "EventSMSRecvNoti 9 0101 hi"}));
}

TEST(PublicSinkHeader, BadDispatchParametersAreRefusedNotMisread) {
  auto host = ComPtr<Recorder>::Adopt(new Recorder);
  // DISPPARAMS holds the last argument first: with a count of 2 the text is the first parameter,
  // with a count of 1 only the -1 is passed.
  plat::com::Variant args[2] = {plat::com::Variant(LONG{-1}), plat::com::Variant(u"x")};
  const struct {
    DISPID id;
    UINT count;
    HRESULT want;
    UINT argErr;
  } cases[] = {
      // EventLoginState takes two integers; rgvarg[1] (the first) is a text.
      {zav_adi_event_dispid::EventLoginState, 2, DISP_E_TYPEMISMATCH, 1},
      {zav_adi_event_dispid::EventLogout, 2, DISP_E_BADPARAMCOUNT, 99},
      {zav_adi_event_dispid::EventLogin, 1, DISP_E_BADPARAMCOUNT, 99},
      {0x7777, 2, S_OK, 99},  // an event this header does not know
      // A handler that throws: the exception stops at the sink.
      {zav_adi_event_dispid::EventLogout, 1, E_UNEXPECTED, 99},
  };
  for (const auto& c : cases) {
    DISPPARAMS p{args, nullptr, c.count, 0};
    // 99 is no valid index here, so finding it afterwards proves that Invoke left argErr alone.
    UINT argErr = 99;
    EXPECT_EQ(host->Invoke(c.id, IID_NULL, 0, DISPATCH_METHOD, &p, nullptr, nullptr, &argErr),
              c.want)
        << c.id;
    EXPECT_EQ(argErr, c.argErr) << c.id;
  }
  // Three cases return before a handler is called, and the EventLogout handler throws on -1 before
  // it records.
  EXPECT_TRUE(host->seen.empty());
}

TEST(PublicSinkHeader, TheConnectionAdvisesAndUnadvises) {
  // A thread of its own lets the test enter and leave an apartment without changing the COM state
  // of the test runner's thread.
  std::thread([] {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
      // The enclosing block makes these pointers release their objects before CoUninitialize runs.
      ComPtr<IZavAdi> obj;
      ASSERT_EQ(vonaril::CZavAdi::Create(nullptr, IID_IZavAdi, obj.put_void()), S_OK);
      ComPtr<IConnectionPointContainer> container;
      ASSERT_EQ(obj.As(&container), S_OK);
      ComPtr<IConnectionPoint> point;
      ASSERT_EQ(container->FindConnectionPoint(DIID__IZavAdiEvents, point.put()), S_OK);
      // Counts the live connections, up to 4, by enumerating them. Each CONNECTDATA returned
      // carries a reference that the caller has to release.
      auto connections = [&] {
        ComPtr<IEnumConnections> e;
        point->EnumConnections(e.put());
        CONNECTDATA d[4];
        ULONG got = 0;
        e->Next(4, d, &got);
        for (ULONG i = 0; i < got; ++i) d[i].pUnk->Release();
        return got;
      };
      auto host = ComPtr<Recorder>::Adopt(new Recorder);
      {
        ZavAdiEventsConnection c(obj.get(), host.get());
        EXPECT_EQ(c.hr(), S_OK);
        EXPECT_EQ(connections(), 1u);
        // With a null source the constructor stops before any COM call, and the destructor then
        // finds no connection point to release.
        ZavAdiEventsConnection none(nullptr, host.get());
        EXPECT_EQ(none.hr(), E_POINTER);
        EXPECT_FALSE(none.connected());
      }
      // The connection's destructor has run at the end of the block, so the count is back to zero
      // while host is still alive.
      EXPECT_EQ(connections(), 0u);
    }
    CoUninitialize();
  }).join();
}

}  // namespace
