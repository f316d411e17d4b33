// Drives the test module the way a host does: creation by ProgID, a call by
// name, its type information, an error object, and a call from a worker
// thread that must run on this thread's apartment (through the global
// interface table and through RunInApartment). With --wrong-thread PROGID
// MEMBER, the apartment rule of another class instead. One line per check,
// for the Wine cases to compare between the builds.
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/base/program_args.h"
#include "platform/com/com.h"

using namespace plat::com;

namespace {

// One call of member (no arguments) on obj, as "HRESULT scode".
std::string CallByName(IDispatch* obj, const std::u16string& member) {
  LPOLESTR name = const_cast<LPOLESTR>(OleText(member));
  DISPID id = 0;
  HRESULT hr = obj->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
  EXCEPINFO ei{};
  Variant result;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  if (SUCCEEDED(hr))
    hr = obj->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                     &none, &result, &ei, nullptr);
  std::string text = HResultText(hr);
  if (hr == DISP_E_EXCEPTION) text += " scode=" + HResultText(ei.scode);
  SysFreeString(ei.bstrSource);
  SysFreeString(ei.bstrDescription);
  SysFreeString(ei.bstrHelpFile);
  return text;
}

// The apartment rule: an object of this thread's STA called by a worker of
// the MTA, once on the raw pointer (a host's mistake, which the object may
// refuse) and once through the global interface table's proxy.
int WrongThread(const std::string& progId, const std::string& member) {
  const std::u16string wideProgId = plat::Utf8ToWide(progId);
  const std::u16string wideMember = plat::Utf8ToWide(member);
  ComPtr<IDispatch> obj;
  HRESULT hr = CreateByProgId(OleText(wideProgId), &obj);
  std::printf("create: %s\n", HResultText(hr).c_str());
  if (FAILED(hr)) return 1;
  DWORD cookie = 0;
  GlobalInterfaceTable()->RegisterInterfaceInGlobal(obj.get(), IID_IDispatch, &cookie);
  std::string raw, proxied;
  bool done = false;
  std::thread worker([&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    raw = CallByName(obj.get(), wideMember);
    ComPtr<IDispatch> proxy;
    if (SUCCEEDED(GlobalInterfaceTable()->GetInterfaceFromGlobal(cookie, IID_IDispatch,
                                                                 proxy.put_void())))
      proxied = CallByName(proxy.get(), wideMember);
    proxy.Reset();
    CoUninitialize();
    done = true;
  });
  WaitPumping([&] { return done; });
  worker.join();
  GlobalInterfaceTable()->RevokeInterfaceFromGlobal(cookie);
  std::printf("raw pointer from the MTA: %s\n", raw.c_str());
  std::printf("proxy from the MTA: %s\n", proxied.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = plat::ProgramArguments(argc, argv);
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 2;
  if (args.size() == 4 && args[1] == "--wrong-thread") {
    const int rc = WrongThread(args[2], args[3]);
    CoUninitialize();
    return rc;
  }
  {
    ComPtr<IDispatch> obj;
    HRESULT hr = CreateByProgId(OLESTR("ZavTest.Object"), &obj);
    std::printf("create: %s\n", HResultText(hr).c_str());
    if (FAILED(hr)) return 1;

    LPOLESTR name = const_cast<LPOLESTR>(OLESTR("echo"));
    DISPID id = 0;
    hr = obj->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
    std::printf("echo id: %ld\n", static_cast<long>(id));
    Variant arg(u"hello");
    Variant result;
    DISPPARAMS params{&arg, nullptr, 1, 0};
    hr = obj->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr,
                     nullptr);
    std::printf("echo: %s %s\n", HResultText(hr).c_str(),
                result.vt == VT_BSTR ? BStr(result.bstrVal).Utf8().c_str() : "?");

    ComPtr<ITypeInfo> ti;
    hr = obj->GetTypeInfo(0, LOCALE_USER_DEFAULT, ti.put());
    std::printf("type info: %s\n", HResultText(hr).c_str());
    TYPEATTR* attr = nullptr;
    if (ti && SUCCEEDED(ti->GetTypeAttr(&attr))) {
      for (UINT i = 0; i < attr->cFuncs; ++i) {
        FUNCDESC* fd = nullptr;
        if (FAILED(ti->GetFuncDesc(i, &fd))) continue;
        // The system's library lists the IDispatch methods too, restricted.
        if (fd->wFuncFlags & FUNCFLAG_FRESTRICTED) {
          ti->ReleaseFuncDesc(fd);
          continue;
        }
        BSTR names[4] = {};
        UINT n = 0;
        ti->GetNames(fd->memid, names, 4, &n);
        std::printf("  %ld %s params=%d ret=%d kind=%d\n", static_cast<long>(fd->memid),
                    BStr::Attach(names[0]).Utf8().c_str(), fd->cParams, ElemType(fd->elemdescFunc),
                    static_cast<int>(fd->invkind));
        for (UINT k = 1; k < n; ++k) SysFreeString(names[k]);
        ti->ReleaseFuncDesc(fd);
      }
      ti->ReleaseTypeAttr(attr);
    }

    // A refusal explained by an error object on the thread.
    LPOLESTR refuse = const_cast<LPOLESTR>(OLESTR("Refuse"));
    DISPID rid = 0;
    obj->GetIDsOfNames(IID_NULL, &refuse, 1, LOCALE_USER_DEFAULT, &rid);
    EXCEPINFO ei{};
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    hr = obj->Invoke(rid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, nullptr, &ei,
                     nullptr);
    std::printf("refuse: %s scode=%s description=%s\n", HResultText(hr).c_str(),
                HResultText(ei.scode).c_str(), BStr::Attach(ei.bstrDescription).Utf8().c_str());
    SysFreeString(ei.bstrSource);
    SysFreeString(ei.bstrHelpFile);

    // From a worker in the MTA: the proxy runs the call on this thread.
    DWORD cookie = 0;
    GlobalInterfaceTable()->RegisterInterfaceInGlobal(obj.get(), IID_IDispatch, &cookie);
    const DWORD home = GetCurrentThreadId();
    bool sameThread = false;
    bool ranHome = false;
    bool done = false;
    ApartmentCallTarget target;
    std::thread worker([&] {
      CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      ComPtr<IDispatch> proxy;
      GlobalInterfaceTable()->GetInterfaceFromGlobal(cookie, IID_IDispatch, proxy.put_void());
      LPOLESTR n = const_cast<LPOLESTR>(OLESTR("CallerThread"));
      DISPID cid = 0;
      Variant r;
      DISPPARAMS none{nullptr, nullptr, 0, 0};
      if (proxy && SUCCEEDED(proxy->GetIDsOfNames(IID_NULL, &n, 1, LOCALE_USER_DEFAULT, &cid)) &&
          SUCCEEDED(proxy->Invoke(cid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none,
                                  &r, nullptr, nullptr)))
        sameThread = r.vt == VT_I4 && static_cast<DWORD>(r.lVal) == home;
      proxy.Reset();
      CoUninitialize();
      // No apartment of its own: RunInApartment joins the MTA for the call.
      RunInApartment(home, [&] {
        ranHome = GetCurrentThreadId() == home;
        return S_OK;
      });
      done = true;
    });
    WaitPumping([&] { return done; });
    worker.join();
    GlobalInterfaceTable()->RevokeInterfaceFromGlobal(cookie);
    std::printf("proxy call on the home thread: %s\n", sameThread ? "yes" : "no");
    std::printf("RunInApartment on the home thread: %s\n", ranHome ? "yes" : "no");
  }
  CoUninitialize();
  return 0;
}
