// zavcom: automation objects for Python, the way Python's COM bindings do it.
//
//   obj = zavcom.Dispatch("Vonaril.Vonaril")   # CoCreateInstance by ProgID
//   err, detail = obj.Login(11, "LP01", ...)   # methods by name; out-params after the retval
//   conn = zavcom.WithEvents(obj, handler)     # handler.EventLogin(nResult, ...) on this thread
//   zavcom.pump(2.0)                           # serve the apartment for two seconds
//
// Members are found by name in the object's type information: a property
// without arguments is read on attribute access; everything else is a
// callable. Python ints become VT_I4, strs VT_BSTR, None a null BSTR, bools
// VT_BOOL. Out-parameters are not passed: the call returns the retval and
// then each out-parameter as a tuple (just the retval when there are none).
// A failed HRESULT raises zavcom.ComError with .hresult (an int, as unsigned)
// and .member.
//
// Threads. The first call on a thread enters a single-threaded apartment
// there; an object belongs to the thread that created it and is used there
// only (a call from another thread raises ComError RPC_E_WRONG_THREAD).
// Events reach the handler on that thread while it serves the apartment:
// inside pump(), or inside a call that waits. An exception raised by a
// handler is printed to stderr and the event returns normally.
#include <pybind11/pybind11.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/com/com.h"

namespace py = pybind11;
using plat::com::BStr;
using plat::com::ComPtr;

namespace {

constexpr HRESULT kWrongThread = static_cast<HRESULT>(0x8001010EL);  // RPC_E_WRONG_THREAD

py::object& ComErrorType() {
  static py::object* type = nullptr;
  if (!type) type = new py::object();  // set at module init; lives as long as the module
  return *type;
}

[[noreturn]] void Raise(HRESULT hr, const std::string& member, const std::string& what) {
  char text[256];
  std::snprintf(text, sizeof text, "%s: %s failed, HRESULT 0x%08X", member.c_str(), what.c_str(),
                static_cast<unsigned>(hr));
  py::object e = ComErrorType()(py::str(text));
  e.attr("hresult") = py::int_(static_cast<unsigned>(hr));
  e.attr("member") = py::str(member);
  PyErr_SetObject(ComErrorType().ptr(), e.ptr());
  throw py::error_already_set();
}

void EnsureApartment() {
  thread_local bool entered = false;
  if (entered) return;
  const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(hr)) Raise(hr, "zavcom", "CoInitializeEx");
  entered = true;  // left with the thread
}

std::string Utf8(BSTR b) {
  return plat::WideToUtf8(std::u16string_view(b ? b : u"", SysStringLen(b)));
}

py::object ToPython(const VARIANT& v) {
  switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL:
      return py::none();
    case VT_I4:
      return py::int_(v.lVal);
    case VT_I2:
      return py::int_(v.iVal);
    case VT_I8:
      return py::int_(v.llVal);
    case VT_BOOL:
      return py::bool_(v.boolVal != VARIANT_FALSE);
    case VT_BSTR:
      return py::str(Utf8(v.bstrVal));
    case VT_R8:
      return py::float_(v.dblVal);
    case VT_BYREF | VT_I4:
      return py::int_(*v.plVal);
    default:
      return py::none();
  }
}

// An in-argument; the Variant owns what it holds.
void FromPython(const py::handle& o, plat::com::Variant& v, const std::string& member) {
  VariantClear(&v);
  if (o.is_none()) {
    v.vt = VT_BSTR;
    v.bstrVal = nullptr;
  } else if (py::isinstance<py::bool_>(o)) {
    v.vt = VT_BOOL;
    v.boolVal = o.cast<bool>() ? VARIANT_TRUE : VARIANT_FALSE;
  } else if (py::isinstance<py::int_>(o)) {
    v.vt = VT_I4;
    v.lVal = o.cast<LONG>();
  } else if (py::isinstance<py::str>(o)) {
    v.vt = VT_BSTR;
    v.bstrVal = BStr::FromUtf8(o.cast<std::string>()).Detach();
  } else {
    throw py::type_error(member + ": only int, str, bool and None can be passed");
  }
}

struct Member {
  DISPID id = 0;
  WORD kinds = 0;             // DISPATCH_METHOD / DISPATCH_PROPERTYGET as the type info says
  int inCount = 0;            // parameters the caller passes
  std::vector<VARTYPE> outs;  // out-parameters after them, in order
};

using MemberMap = std::map<std::string, Member>;

// The members of a dispatch interface by name, from its type information.
MemberMap ReadMembers(ITypeInfo* info) {
  MemberMap members;
  TYPEATTR* attr = nullptr;
  if (FAILED(info->GetTypeAttr(&attr)) || !attr) return members;
  const WORD count = attr->cFuncs;
  info->ReleaseTypeAttr(attr);
  for (UINT i = 0; i < count; ++i) {
    FUNCDESC* fd = nullptr;
    if (FAILED(info->GetFuncDesc(i, &fd)) || !fd) continue;
    BStr name;
    UINT got = 0;
    BSTR names[1] = {nullptr};
    if (SUCCEEDED(info->GetNames(fd->memid, names, 1, &got)) && got == 1) {
      name = BStr::Attach(names[0]);
      Member& m = members[Utf8(name.get())];
      m.id = fd->memid;
      m.kinds |= fd->invkind == INVOKE_PROPERTYGET ? DISPATCH_PROPERTYGET : DISPATCH_METHOD;
      m.inCount = 0;
      m.outs.clear();
      for (SHORT p = 0; p < fd->cParams; ++p) {
        const ELEMDESC& e = fd->lprgelemdescParam[p];
        if (e.wParamFlags & PARAMFLAG_FOUT)
          m.outs.push_back(static_cast<VARTYPE>(e.vt & ~VT_BYREF));
        else
          ++m.inCount;
      }
    }
    info->ReleaseFuncDesc(fd);
  }
  return members;
}

class DispatchObject {
 public:
  DispatchObject(ComPtr<IDispatch> obj, std::string label)
      : obj_(std::move(obj)), label_(std::move(label)), home_(GetCurrentThreadId()) {
    ComPtr<ITypeInfo> info;
    if (SUCCEEDED(obj_->GetTypeInfo(0, 0, info.put())) && info) members_ = ReadMembers(info.get());
  }
  ~DispatchObject() { Release(); }

  IDispatch* get() const {
    if (!obj_) Raise(E_POINTER, label_, "use after Release");
    if (GetCurrentThreadId() != home_) Raise(kWrongThread, label_, "call from another thread");
    return obj_.get();
  }
  DWORD home() const { return home_; }
  void Release() {
    if (obj_ && GetCurrentThreadId() == home_) obj_.Reset();
  }

  const Member& Find(const std::string& name) const {
    auto it = members_.find(name);
    if (it != members_.end()) return it->second;
    // Not in the type information: ask the object, which gives the error.
    BStr n = BStr::FromUtf8(name);
    LPOLESTR names[] = {n.get()};
    DISPID id = 0;
    const HRESULT hr = get()->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    if (FAILED(hr)) Raise(hr, name, "GetIDsOfNames");
    Member& m = extra_[name];
    m.id = id;
    m.kinds = DISPATCH_METHOD | DISPATCH_PROPERTYGET;
    m.inCount = -1;  // unknown: pass what is given
    return m;
  }

  py::object Invoke(const std::string& name, const Member& m, WORD flags, const py::args& args) {
    IDispatch* d = get();
    const std::size_t given = args.size();
    if (m.inCount >= 0 && given != static_cast<std::size_t>(m.inCount))
      throw py::type_error(name + " takes " + std::to_string(m.inCount) + " arguments, " +
                           std::to_string(given) + " given");
    std::vector<plat::com::Variant> in(given);
    for (std::size_t i = 0; i < given; ++i) FromPython(args[i], in[i], name);
    std::vector<plat::com::Variant> outs(m.outs.size());
    std::vector<LONG> outInts(m.outs.size(), 0);
    std::vector<BSTR> outTexts(m.outs.size(), nullptr);
    std::vector<VARIANT> params;  // reversed: last parameter first
    for (std::size_t i = m.outs.size(); i-- > 0;) {
      VARIANT v;
      VariantInit(&v);
      if (m.outs[i] == VT_BSTR) {
        v.vt = VT_BYREF | VT_BSTR;
        v.pbstrVal = &outTexts[i];
      } else {
        v.vt = VT_BYREF | VT_I4;
        v.plVal = &outInts[i];
      }
      params.push_back(v);
    }
    for (std::size_t i = given; i-- > 0;) params.push_back(in[i]);
    DISPPARAMS dp{params.data(), nullptr, static_cast<UINT>(params.size()), 0};
    plat::com::Variant result;
    EXCEPINFO ex{};
    UINT argErr = 0;
    const HRESULT hr = d->Invoke(m.id, IID_NULL, 0, flags, &dp, &result, &ex, &argErr);
    std::vector<BStr> ownedTexts;
    for (BSTR b : outTexts) ownedTexts.push_back(BStr::Attach(b));
    if (FAILED(hr)) Raise(hr, name, "Invoke");
    if (m.outs.empty()) return ToPython(result);
    py::tuple t(1 + m.outs.size());
    t[0] = ToPython(result);
    for (std::size_t i = 0; i < m.outs.size(); ++i)
      t[i + 1] = m.outs[i] == VT_BSTR ? py::object(py::str(Utf8(ownedTexts[i].get())))
                                      : py::object(py::int_(outInts[i]));
    return t;
  }

  py::object GetAttr(const std::string& name) {
    const Member& m = Find(name);
    if ((m.kinds & DISPATCH_PROPERTYGET) && !(m.kinds & DISPATCH_METHOD) && m.inCount == 0)
      return Invoke(name, m, DISPATCH_PROPERTYGET, py::args());
    const WORD flags = (m.kinds & DISPATCH_METHOD) ? DISPATCH_METHOD : DISPATCH_PROPERTYGET;
    py::object self = py::cast(this, py::return_value_policy::reference);
    return py::cpp_function(
        [this, name, flags, keep = self](py::args a) { return Invoke(name, Find(name), flags, a); },
        py::name(name.c_str()));
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const auto& [name, m] : members_) out.push_back(name);
    return out;
  }
  const std::string& label() const { return label_; }

 private:
  ComPtr<IDispatch> obj_;
  std::string label_;
  DWORD home_;
  MemberMap members_;
  mutable MemberMap extra_;
};

// The sink: calls handler.<EventName>(args...) on the apartment thread.
class PySink final : public plat::com::ComObject<PySink, IDispatch> {
 public:
  PySink(py::object handler, std::map<DISPID, std::string> names, IID source)
      : handler_(new py::object(std::move(handler))), names_(std::move(names)), source_(source) {}
  ~PySink() {
    if (!Py_IsInitialized()) {
      (void)handler_.release();  // the interpreter is gone: nothing to release into
      return;
    }
    py::gil_scoped_acquire gil;
    handler_.reset();
  }
  void Drop() {
    py::gil_scoped_acquire gil;
    dropped_ = true;
  }

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
    if (!n) return E_POINTER;
    *n = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*,
                                   EXCEPINFO*, UINT*) override {
    if (!Py_IsInitialized()) return S_OK;
    py::gil_scoped_acquire gil;
    if (dropped_) return S_OK;
    auto it = names_.find(id);
    const std::string name = it != names_.end() ? it->second : "Event_" + std::to_string(id);
    try {
      if (!py::hasattr(*handler_, name.c_str())) return S_OK;
      py::tuple args(p ? p->cArgs : 0);
      for (UINT i = 0; p && i < p->cArgs; ++i) args[i] = ToPython(p->rgvarg[p->cArgs - 1 - i]);
      handler_->attr(name.c_str())(*args);
    } catch (py::error_already_set& e) {
      // The host's handler failed: report it and let the component go on.
      e.discard_as_unraisable(py::str("zavcom event handler " + name));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "zavcom: event handler %s: %s\n", name.c_str(), e.what());
    }
    return S_OK;
  }

 protected:
  void* FindInterface(REFIID riid) override {
    return IsEqualIID(riid, source_) ? static_cast<IDispatch*>(this) : nullptr;
  }

 private:
  std::unique_ptr<py::object> handler_;  // released with the GIL held
  std::map<DISPID, std::string> names_;
  IID source_;
  bool dropped_ = false;  // under the GIL
};

class EventConnection {
 public:
  EventConnection(DispatchObject& obj, py::object handler) : home_(obj.home()) {
    ComPtr<IDispatch> d(obj.get());
    ComPtr<IProvideClassInfo2> info;
    HRESULT hr = d.As(&info);
    if (FAILED(hr)) Raise(hr, obj.label(), "IProvideClassInfo2");
    IID source = GUID_NULL;
    hr = info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source);
    if (FAILED(hr)) Raise(hr, obj.label(), "GetGUID");
    std::map<DISPID, std::string> names;
    if (ComPtr<ITypeInfo> events = plat::com::ImplementedTypeInfo(info.get(), source)) {
      for (const auto& [name, m] : ReadMembers(events.get())) names[m.id] = name;
    }
    ComPtr<IConnectionPointContainer> container;
    hr = d.As(&container);
    if (FAILED(hr)) Raise(hr, obj.label(), "IConnectionPointContainer");
    hr = container->FindConnectionPoint(source, point_.put());
    if (FAILED(hr)) Raise(hr, obj.label(), "FindConnectionPoint");
    sink_ = ComPtr<PySink>::Adopt(new PySink(std::move(handler), std::move(names), source));
    hr = point_->Advise(sink_.get(), &cookie_);
    if (FAILED(hr)) {
      point_.Reset();
      Raise(hr, obj.label(), "Advise");
    }
  }
  ~EventConnection() { Close(); }
  void Close() {
    if (!point_ || GetCurrentThreadId() != home_) return;
    sink_->Drop();
    point_->Unadvise(cookie_);
    point_.Reset();
    sink_.Reset();
  }

 private:
  DWORD home_;
  ComPtr<IConnectionPoint> point_;
  ComPtr<PySink> sink_;
  DWORD cookie_ = 0;
};

std::unique_ptr<DispatchObject> Dispatch(const std::string& progId) {
  EnsureApartment();
  CLSID clsid{};
  BStr id = BStr::FromUtf8(progId);
  HRESULT hr = CLSIDFromProgID(id.get(), &clsid);
  if (FAILED(hr)) Raise(hr, progId, "CLSIDFromProgID");
  ComPtr<IDispatch> obj;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, obj.put_void());
  if (FAILED(hr)) Raise(hr, progId, "CoCreateInstance");
  return std::make_unique<DispatchObject>(std::move(obj), progId);
}

void Pump(double seconds) {
  EnsureApartment();
  const auto ms = std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
  py::gil_scoped_release nogil;
  plat::com::WaitPumping([] { return false; }, ms);
}

}  // namespace

PYBIND11_MODULE(zavcom, m) {
  m.doc() = "Automation objects by ProgID, their members by name, their events on this thread.";
  ComErrorType() = py::reinterpret_borrow<py::object>(PyErr_NewExceptionWithDoc(
      "zavcom.ComError", "A failed HRESULT; .hresult (unsigned) and .member say which.",
      PyExc_RuntimeError, nullptr));
  m.attr("ComError") = ComErrorType();

  py::class_<DispatchObject>(m, "DispatchObject")
      .def("__getattr__", &DispatchObject::GetAttr)
      .def("__dir__", &DispatchObject::Names)
      .def("__repr__", [](const DispatchObject& o) { return "<zavcom object " + o.label() + ">"; })
      .def("Release", &DispatchObject::Release,
           "Drops the object now (also when Python drops its last reference).");
  py::class_<EventConnection>(m, "EventConnection")
      .def("close", &EventConnection::Close, "Disconnects the handler.")
      .def("__enter__", [](EventConnection& c) -> EventConnection& { return c; })
      .def("__exit__", [](EventConnection& c, py::args) { c.Close(); });

  m.def("Dispatch", &Dispatch, py::arg("progid"),
        "Creates the object of a ProgID (class registry: ZAV_CLASS_REGISTRY).");
  m.def(
      "WithEvents",
      [](DispatchObject& obj, py::object handler) {
        return std::make_unique<EventConnection>(obj, std::move(handler));
      },
      py::arg("obj"), py::arg("handler"), py::keep_alive<0, 1>(),
      "Connects handler's methods named after the object's events.");
  m.def("pump", &Pump, py::arg("seconds"),
        "Serves this thread's apartment (events arrive here) for that long.");
}
