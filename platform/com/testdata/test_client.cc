// Drives the test module the way a host does: creation by ProgID, a call by
// name, its type information, an error object, and a call from a worker
// thread that must run on this thread's apartment (through the global
// interface table and through RunInApartment). With --wrong-thread PROGID
// MEMBER, the apartment rule of another class instead; with --refcounts
// PROGID MODULE, the reference counts a host sees on a class, its class
// object and a sink on its connection point, and the module's unload answer.
// One line per check, for the Wine cases to compare between the builds.
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/base/program_args.h"
#include "platform/com/com.h"
#include "platform/com/connection.h"
#include "platform/com/module.h"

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

// The object's count as its own AddRef/Release report it. The figures are
// for tests only; what the case compares is where they return to.
ULONG CountOf(IUnknown* p) {
  p->AddRef();
  return p->Release();
}

std::string Delta(ULONG now, ULONG base) {
  char text[24];
  std::snprintf(text, sizeof text, "%+ld", static_cast<long>(now) - static_cast<long>(base));
  return text;
}

// A host's event sink: counts its references and calls.
class CountingSink final : public IDispatch {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
  ULONG STDMETHODCALLTYPE Release() override { return --count_; }  // lives on the stack
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
    if (n) *n = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return S_OK;
  }
  ULONG count() const { return count_; }

 private:
  std::atomic<ULONG> count_{1};  // the host's own reference
};

#ifdef _WIN32
using CanUnloadFn = HRESULT(STDAPICALLTYPE*)();
#else
using CanUnloadFn = DllCanUnloadNowFn;
#endif

const char* UnloadText(CanUnloadFn canUnload) {
  if (!canUnload) return "no entry";
  const HRESULT hr = canUnload();
  return hr == S_OK ? "S_OK" : hr == S_FALSE ? "S_FALSE" : "failed";
}

// The counts of a host's life with one object: the class object and its
// lock, creation by ProgID, interfaces asked for and given back, and a sink
// advised and unadvised.
int RefCounts(const std::string& progId, const std::string& moduleName) {
  const std::u16string wideProgId = plat::Utf8ToWide(progId);
  CLSID clsid{};
  HRESULT hr = CLSIDFromProgID(OleText(wideProgId), &clsid);
  std::printf("clsid: %s\n", HResultText(hr).c_str());
  if (FAILED(hr)) return 1;

  ComPtr<IClassFactory> factory;
  hr =
      CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, factory.put_void());
  std::printf("class object: %s\n", HResultText(hr).c_str());
  if (FAILED(hr)) return 1;
  // The module COM loaded, loaded once more: the same one, for its
  // DllCanUnloadNow.
  const Module module = Module::Load(moduleName);
  const auto canUnload = reinterpret_cast<CanUnloadFn>(module.Symbol("DllCanUnloadNow"));
  std::printf("can unload, class object held: %s\n", UnloadText(canUnload));
  std::printf("LockServer(TRUE): %s\n", HResultText(factory->LockServer(TRUE)).c_str());
  factory.Reset();
  std::printf("can unload, class object released, server locked: %s\n", UnloadText(canUnload));
  {
    ComPtr<IClassFactory> again;
    CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, again.put_void());
    std::printf("LockServer(FALSE): %s\n",
                again ? HResultText(again->LockServer(FALSE)).c_str() : "no class object");
  }
  std::printf("can unload, lock and class object gone: %s\n", UnloadText(canUnload));

  IUnknown* obj = nullptr;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                        reinterpret_cast<void**>(&obj));
  std::printf("create by ProgID: %s\n", HResultText(hr).c_str());
  if (FAILED(hr)) return 1;
  const ULONG base = CountOf(obj);
  std::printf("count after creation: %lu\n", static_cast<unsigned long>(base));
  std::printf("can unload, object alive: %s\n", UnloadText(canUnload));

  struct Ask {
    const char* name;
    const IID& iid;
  };
  const Ask asks[] = {{"IDispatch", IID_IDispatch},
                      {"IConnectionPointContainer", IID_IConnectionPointContainer},
                      {"IProvideClassInfo", IID_IProvideClassInfo}};
  for (const Ask& a : asks) {
    IUnknown* p = nullptr;
    hr = obj->QueryInterface(a.iid, reinterpret_cast<void**>(&p));
    if (FAILED(hr)) {
      std::printf("QueryInterface %s: %s\n", a.name, HResultText(hr).c_str());
      continue;
    }
    const ULONG held = CountOf(obj);
    IUnknown* back = nullptr;
    p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&back));
    const bool same = back == obj;
    if (back) back->Release();
    const ULONG after = p->Release();
    std::printf("QueryInterface %s: %s, count %s, back to IUnknown: %s, released: %s\n", a.name,
                HResultText(hr).c_str(), Delta(held, base).c_str(), same ? "same object" : "other",
                Delta(after, base).c_str());
  }

  CountingSink sink;
  ComPtr<IConnectionPointContainer> container;
  obj->QueryInterface(IID_IConnectionPointContainer, container.put_void());
  ComPtr<IEnumConnectionPoints> points;
  ComPtr<IConnectionPoint> point;
  if (container && SUCCEEDED(container->EnumConnectionPoints(points.put())))
    points->Next(1, point.put(), nullptr);
  if (point) {
    const ULONG before = sink.count();
    DWORD cookie = 0;
    hr = point->Advise(&sink, &cookie);
    std::printf("Advise: %s, sink held: %s\n", HResultText(hr).c_str(),
                sink.count() > before ? "yes" : "no");
    hr = point->Unadvise(cookie);
    std::printf("Unadvise: %s, sink count back: %s\n", HResultText(hr).c_str(),
                sink.count() == before ? "yes" : Delta(sink.count(), before).c_str());
    hr = point->Advise(&sink, &cookie);
    point.Reset();
    points.Reset();
    container.Reset();
    std::printf("advised again: %s, count with only the host's reference: %s\n",
                HResultText(hr).c_str(), Delta(CountOf(obj), base).c_str());
  } else {
    std::printf("connection point: none\n");
  }

  const ULONG last = obj->Release();
  std::printf("last Release: %lu\n", static_cast<unsigned long>(last));
  std::printf("sink released with the object: %s\n", sink.count() == 1 ? "yes" : "no");
  std::printf("can unload, object gone: %s\n", UnloadText(canUnload));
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
  if (args.size() == 4 && args[1] == "--refcounts") {
    const int rc = RefCounts(args[2], args[3]);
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
