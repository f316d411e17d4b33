// One synchronous event from a worker thread through an _Event_* entry of the
// phone-manager object to a sink on the host's single-threaded apartment,
// against a bare two-thread ping-pong of as many round trips.
//   event_to_host  our time / ping-pong time
#include <future>
#include <thread>

#include "automation/session_port.h"
#include "automation/zav_adi_object.h"
#include "bench/harness.h"
#include "bench/ping_pong.h"
#include "platform/base/codepage.h"
#include "platform/com/com.h"

namespace {

using namespace vonaril;
using plat::com::ComPtr;
using zavbench::Check;

// Only Invoke does any work. It counts a call whatever its dispatch id, so an event raised outside
// the timed loop would count too; readers therefore compare differences of calls, not its absolute
// value.
class CountingSink final : public plat::com::ComObject<CountingSink, IDispatch> {
 public:
  CountingSink() : ComObject(nullptr) {}
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    ++calls;
    return S_OK;
  }
  long calls = 0;  // the host thread's; read after each round's last call returned
};

// The smallest engine that issues a callback password.
class PasswordOnlySession final : public SessionPort {
 public:
  // The host issues the password while the session is being built, and the benchmark later reads
  // this copy to pass with each event.
  explicit PasswordOnlySession(SessionHost& host) : password(host.IssueCallbackPassword()) {}
  bool Running() const override { return false; }
  SessionFlags Flags() const override { return {}; }
  std::string LoginId() const override { return {}; }
  std::string LoginPassword() const override { return {}; }
  int LoginIdType() const override { return 0; }
  std::vector<PhoneListEntry> PhoneList() const override { return {}; }
  std::optional<PhoneListEntry> CurrentPhone() const override { return std::nullopt; }
  std::string CallbackPassword() const override { return password; }
  MethodResult Login(const LoginParams&) override { return {}; }
  void ClearActivationFlags() override {}
  MethodResult SetUsingPhone(int) override { return {}; }
  MethodResult Logout() override { return {}; }
  void ReportLoginState(int, int) override {}
  std::string password;
};

void EventToHost() {
  constexpr long kEvents = 20000;
  PasswordOnlySession* engine = nullptr;
  // The lambda keeps a borrowed pointer to the session it hands over, so engine may be used only
  // until the host thread releases the object.
  auto previous = SetSessionFactory([&](SessionHost& host) {
    auto s = std::make_unique<PasswordOnlySession>(host);
    engine = s.get();
    return s;
  });

  // The host: an STA thread with a message loop that owns object and sink.
  std::promise<DWORD> ready;
  // The host thread writes engine, target and counted before it fulfils ready, and this thread
  // reads them only after the future returns. That order is what makes the plain pointers visible
  // here without a lock.
  IZavAdi* target = nullptr;
  CountingSink* counted = nullptr;
  std::thread host([&] {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ComPtr<IZavAdi> obj;
    CZavAdi::Create(nullptr, IID_IZavAdi, obj.put_void());
    auto pc = plat::com::BStr::FromUtf8("AB12"), pp = plat::com::BStr::FromUtf8("partnerpw");
    auto id = plat::com::BStr::FromUtf8("user01"), pw = plat::com::BStr::FromUtf8("secret");
    LONG err, detail;
    obj->Login(11, pc.get(), pp.get(), 1, id.get(), pw.get(), 0, 0, 0, &detail, &err);
    auto sink = ComPtr<CountingSink>::Adopt(new CountingSink);
    counted = sink.get();
    ComPtr<IConnectionPointContainer> cpc;
    obj.As(&cpc);
    ComPtr<IConnectionPoint> cp;
    cpc->FindConnectionPoint(DIID__IZavAdiEvents, cp.put());
    DWORD cookie = 0;
    cp->Advise(sink.get(), &cookie);
    target = obj.get();
    MSG msg;
    // Peeking gives the thread its message queue before its id is published, so nothing sent to it
    // early can be lost.
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    ready.set_value(GetCurrentThreadId());
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
    cp->Unadvise(cookie);
    // The object is released on the thread that created it, while its apartment still exists.
    obj.Reset();
    CoUninitialize();
  });
  DWORD hostId = ready.get_future().get();

  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // the worker's own STA
  plat::com::BStr password(plat::AnsiToWide(engine->password));
  zavbench::Compare(
      "event_to_host", "1.1", [&] { zavbench::PingPong(kEvents); },
      [&] {
        const long before = counted->calls;
        // Each call returns only after its event was delivered, so the count is complete when the
        // loop ends. It accumulates over rounds: the warm-up takes it from 0 to 20000, the next
        // round from 20000 to 40000, and each must add exactly kEvents.
        for (long i = 0; i < kEvents; ++i) target->_Event_HeartBeat(password.get(), 1);
        Check(counted->calls - before == kEvents, "events lost");
      });
  CoUninitialize();

  // PostQuitMessage acts on the calling thread's queue, so it has to run on the host thread.
  // GetMessageA then returns 0 and the loop ends; without this the join below would wait forever.
  plat::com::RunInApartment(hostId, [] {
    PostQuitMessage(0);
    return S_OK;
  });
  host.join();
  // The installed factory refers to this function's local engine, so it must be replaced before
  // returning.
  SetSessionFactory(previous);
}

}  // namespace

int main() { EventToHost(); }
