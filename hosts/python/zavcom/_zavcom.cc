// zavcom: automation objects for Python, the way Python's COM bindings do it.
//
//   obj = zavcom.Dispatch("Vonaril.Vonaril")   # CoCreateInstance by ProgID
//   err, detail = obj.Login(11, "LP01", ...)   # methods by name; out-params after the retval
//   obj.SetUsingPhone(bstrUsingPhone="070...") # or by their type-library names
//   conn = zavcom.WithEvents(obj, handler)     # handler.EventLogin(nResult, ...) on this thread
//   zavcom.pump(2.0, until=lambda: done)       # serve the apartment until done, at most 2 s
//
// Members are found by name in the object's type information: a property
// without arguments is read on attribute access; everything else is a
// callable, which takes positional arguments and keyword arguments named as
// the type library names the parameters. A name the object does not know
// raises zavcom.UnknownNameError, which is both a ComError and an
// AttributeError (so hasattr, getattr with a default and help behave).
// dir(obj) lists the members and the events of the object's type information.
//
// Python ints become VT_I4, strs VT_BSTR, None a null BSTR, bools VT_BOOL;
// back, a null BSTR becomes None (a null and an empty text differ in the
// components), an empty one ''. Out-parameters are not passed: the call
// returns the retval and then each out-parameter as a tuple (just the retval
// when there are none). A failed HRESULT raises zavcom.ComError with
// .hresult (signed, as the established bindings give it), .member,
// .argument (the 0-based position of the offending argument for
// DISP_E_TYPEMISMATCH and DISP_E_PARAMNOTFOUND, else None), and
// .description, .source and .scode from the EXCEPINFO the object filled
// (None when it filled none).
//
// Threads. The first call on a thread enters a single-threaded apartment
// there; an object belongs to the thread that created it and is used there
// only (a call from another thread raises ComError RPC_E_WRONG_THREAD).
// Events reach the handler on that thread while it serves the apartment:
// inside pump(), or inside a call that waits, or from an asyncio loop that
// watches ready_fd() (see the package's events()). An exception raised by a
// handler is reported through sys.unraisablehook and the event returns
// normally.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/com.h"

namespace py = pybind11;
using plat::com::BStr;
using plat::com::ComPtr;

namespace {

py::object& ComErrorType() {
  static py::object* type = nullptr;
  if (!type) type = new py::object();  // set at module init; lives as long as the module
  return *type;
}
py::object& UnknownNameErrorType() {
  static py::object* type = nullptr;
  if (!type) type = new py::object();
  return *type;
}

std::string Utf8(BSTR b) { return BStr(std::u16string_view(b ? b : u"", SysStringLen(b))).Utf8(); }

// A null BSTR is None: the components tell "no text" from "empty text".
py::object Text(BSTR b) {
  if (!b) return py::none();
  return py::str(Utf8(b));
}

struct ErrorDetail {
  std::optional<int> argument;  // 0-based position in the call
  const EXCEPINFO* excep = nullptr;
};

[[noreturn]] void Raise(HRESULT hr, const std::string& member, const std::string& what,
                        const ErrorDetail& detail = {}) {
  std::string description;
  if (detail.excep && detail.excep->bstrDescription)
    description = Utf8(detail.excep->bstrDescription);
  char text[256];
  std::snprintf(text, sizeof text, "%s: %s failed, %s", member.c_str(), what.c_str(),
                plat::com::HResultText(hr).c_str());
  std::string message = text;
  if (detail.argument) message += " (argument " + std::to_string(*detail.argument) + ")";
  if (!description.empty()) message += ": " + description;
  py::object type = hr == DISP_E_UNKNOWNNAME ? UnknownNameErrorType() : ComErrorType();
  py::object e = type(py::str(message));
  e.attr("hresult") = py::int_(static_cast<int>(hr));
  e.attr("member") = py::str(member);
  e.attr("argument") = detail.argument ? py::object(py::int_(*detail.argument)) : py::none();
  const EXCEPINFO* x = detail.excep;
  const bool filled = x && (x->scode || x->wCode || x->bstrDescription || x->bstrSource);
  e.attr("description") = filled ? Text(x->bstrDescription) : py::none();
  e.attr("source") = filled ? Text(x->bstrSource) : py::none();
  e.attr("scode") = filled ? py::object(py::int_(static_cast<int>(x->scode))) : py::none();
  if (hr == DISP_E_UNKNOWNNAME) e.attr("name") = py::str(member);  // AttributeError's field
  PyErr_SetObject(type.ptr(), e.ptr());
  throw py::error_already_set();
}

void EnsureApartment() {
  thread_local bool entered = false;
  if (entered) return;
  const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(hr)) Raise(hr, "zavcom", "CoInitializeEx");
  entered = true;  // left with the thread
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
      return Text(v.bstrVal);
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

struct Param {
  std::string name;
  VARTYPE vt = VT_EMPTY;
  USHORT flags = 0;  // PARAMFLAG_*
};

struct Member {
  DISPID id = 0;
  WORD kinds = 0;                    // DISPATCH_METHOD / DISPATCH_PROPERTYGET as the type info says
  int inCount = 0;                   // parameters the caller passes; -1: not known
  int required = 0;                  // of them, the ones without PARAMFLAG_FOPT
  std::vector<std::string> inNames;  // their names, in order
  std::vector<VARTYPE> outs;         // out-parameters after them, in order
  std::vector<Param> params;         // every parameter as declared
  VARTYPE retval = VT_EMPTY;
  std::string doc;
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
    std::vector<BSTR> names(static_cast<std::size_t>(fd->cParams) + 1, nullptr);
    UINT got = 0;
    if (SUCCEEDED(info->GetNames(fd->memid, names.data(), static_cast<UINT>(names.size()), &got)) &&
        got >= 1) {
      std::vector<BStr> owned;
      for (UINT k = 0; k < got; ++k) owned.push_back(BStr::Attach(names[k]));
      Member& m = members[Utf8(owned[0].get())];
      m.id = fd->memid;
      m.kinds |= fd->invkind == INVOKE_PROPERTYGET ? DISPATCH_PROPERTYGET : DISPATCH_METHOD;
      m.inCount = 0;
      m.required = 0;
      m.inNames.clear();
      m.outs.clear();
      m.params.clear();
      for (SHORT p = 0; p < fd->cParams; ++p) {
        const ELEMDESC& e = fd->lprgelemdescParam[p];
        Param param;
        param.name =
            static_cast<UINT>(p) + 1 < got ? Utf8(owned[p + 1].get()) : "arg" + std::to_string(p);
        param.vt = e.vt;
        param.flags = e.wParamFlags;
        if (e.wParamFlags & PARAMFLAG_FOUT) {
          m.outs.push_back(static_cast<VARTYPE>(e.vt & ~VT_BYREF));
        } else {
          ++m.inCount;
          if (!(e.wParamFlags & PARAMFLAG_FOPT)) m.required = m.inCount;
          m.inNames.push_back(param.name);
        }
        m.params.push_back(std::move(param));
      }
      m.retval = fd->elemdescFunc.vt == VT_VOID ? VARTYPE{VT_EMPTY} : fd->elemdescFunc.vt;
      BSTR doc = nullptr;
      if (SUCCEEDED(info->GetDocumentation(fd->memid, nullptr, &doc, nullptr, nullptr)))
        m.doc = Utf8(BStr::Attach(doc).get());
    }
    info->ReleaseFuncDesc(fd);
  }
  return members;
}

const char* KindName(WORD kinds) { return (kinds & DISPATCH_METHOD) ? "method" : "propget"; }

// What the type information says of an interface's members, for
// generators and tools: {name: {dispid, kind, params: [(name, vt, flags)],
// retval, doc}}.
py::dict Describe(const MemberMap& members) {
  py::dict out;
  for (const auto& [name, m] : members) {
    py::list params;
    for (const Param& p : m.params)
      params.append(py::make_tuple(p.name, static_cast<int>(p.vt), static_cast<int>(p.flags)));
    py::dict d;
    d["dispid"] = m.id;
    d["kind"] = KindName(m.kinds);
    d["params"] = params;
    d["retval"] = m.retval == VT_EMPTY ? py::object(py::none()) : py::object(py::int_(m.retval));
    d["doc"] = m.doc;
    out[py::str(name)] = d;
  }
  return out;
}

// The type information of the object's default source interface, or null.
ComPtr<ITypeInfo> SourceTypeInfo(IDispatch* d, IID* iid) {
  ComPtr<IProvideClassInfo2> info;
  if (FAILED(ComPtr<IDispatch>(d).As(&info))) return {};
  IID source = GUID_NULL;
  if (FAILED(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source))) return {};
  if (iid) *iid = source;
  return plat::com::ImplementedTypeInfo(info.get(), source);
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
    if (GetCurrentThreadId() != home_)
      Raise(RPC_E_WRONG_THREAD, label_, "call from another thread");
    return obj_.get();
  }
  DWORD home() const { return home_; }
  void Release() {
    if (obj_ && GetCurrentThreadId() == home_) obj_.Reset();
  }

  const Member& Find(const std::string& name) const {
    auto it = members_.find(name);
    if (it != members_.end()) return it->second;
    auto extra = extra_.find(name);
    if (extra != extra_.end()) return extra->second;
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

  // The in-arguments in declaration order: the positional ones, then the
  // named ones in their places. Optional parameters at the end may be left
  // out.
  std::vector<py::object> Arrange(const std::string& name, const Member& m, const py::args& args,
                                  const py::kwargs& kwargs) const {
    std::vector<py::object> in;
    for (const auto& a : args) in.push_back(py::reinterpret_borrow<py::object>(a));
    if (m.inCount < 0) {
      if (kwargs.size() > 0) throw py::type_error(name + " takes no keyword arguments");
      return in;
    }
    const std::size_t total = static_cast<std::size_t>(m.inCount);
    if (in.size() > total)
      throw py::type_error(name + " takes " + std::to_string(total) + " arguments, " +
                           std::to_string(in.size()) + " given");
    std::vector<bool> set(total, false);
    for (std::size_t i = 0; i < in.size(); ++i) set[i] = true;
    in.resize(total);
    for (const auto& [key, value] : kwargs) {
      const std::string k = key.cast<std::string>();
      std::size_t pos = 0;
      while (pos < total && m.inNames[pos] != k) ++pos;
      if (pos == total) throw py::type_error(name + " has no parameter " + k);
      if (set[pos]) throw py::type_error(name + " got " + k + " twice");
      in[pos] = py::reinterpret_borrow<py::object>(value);
      set[pos] = true;
    }
    // Optional parameters at the end may be left out, where no out-parameter
    // has to follow them.
    std::size_t given = total;
    if (m.outs.empty())
      while (given > 0 && !set[given - 1] && static_cast<int>(given) > m.required) --given;
    for (std::size_t i = 0; i < given; ++i)
      if (!set[i]) throw py::type_error(name + " misses its argument " + m.inNames[i]);
    in.resize(given);
    return in;
  }

  py::object Invoke(const std::string& name, const Member& m, WORD flags, const py::args& args,
                    const py::kwargs& kwargs) {
    IDispatch* d = get();
    const std::vector<py::object> values = Arrange(name, m, args, kwargs);
    const std::size_t given = values.size();
    std::vector<plat::com::Variant> in(given);
    for (std::size_t i = 0; i < given; ++i) FromPython(values[i], in[i], name);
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
    BStr exSource = BStr::Attach(ex.bstrSource), exDesc = BStr::Attach(ex.bstrDescription),
         exHelp = BStr::Attach(ex.bstrHelpFile);
    if (FAILED(hr)) {
      ErrorDetail detail;
      if ((hr == DISP_E_TYPEMISMATCH || hr == DISP_E_PARAMNOTFOUND) && argErr < params.size()) {
        // rgvarg runs backwards: its last entry is the first argument.
        detail.argument = static_cast<int>(params.size() - 1 - argErr);
      }
      detail.excep = &ex;
      Raise(hr, name, "Invoke", detail);
    }
    if (m.outs.empty()) return ToPython(result);
    py::tuple t(1 + m.outs.size());
    t[0] = ToPython(result);
    for (std::size_t i = 0; i < m.outs.size(); ++i)
      t[i + 1] =
          m.outs[i] == VT_BSTR ? Text(ownedTexts[i].get()) : py::object(py::int_(outInts[i]));
    return t;
  }

  py::object GetAttr(const std::string& name) {
    const Member& m = Find(name);
    if ((m.kinds & DISPATCH_PROPERTYGET) && !(m.kinds & DISPATCH_METHOD) && m.inCount == 0)
      return Invoke(name, m, DISPATCH_PROPERTYGET, py::args(), py::kwargs());
    const WORD flags = (m.kinds & DISPATCH_METHOD) ? DISPATCH_METHOD : DISPATCH_PROPERTYGET;
    py::object self = py::cast(this, py::return_value_policy::reference);
    py::object fn = py::cpp_function(
        [this, name, flags, keep = self](py::args a, py::kwargs k) {
          return Invoke(name, Find(name), flags, a, k);
        },
        py::name(name.c_str()));
    if (!m.doc.empty()) fn.attr("__doc__") = m.doc;
    return fn;
  }

  const MemberMap& Events() const {
    if (!eventsRead_) {
      eventsRead_ = true;
      if (ComPtr<ITypeInfo> info = SourceTypeInfo(get(), nullptr))
        events_ = ReadMembers(info.get());
    }
    return events_;
  }

  // The name of the object's interface (or of its event interface) in its
  // type information; empty when it gives none.
  std::string InterfaceName(bool events) const {
    ComPtr<ITypeInfo> info;
    if (events)
      info = SourceTypeInfo(get(), nullptr);
    else if (FAILED(get()->GetTypeInfo(0, 0, info.put())))
      info.Reset();
    if (!info) return {};
    BSTR name = nullptr;
    if (FAILED(info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr))) return {};
    return Utf8(BStr::Attach(name).get());
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const auto& [name, m] : members_) out.push_back(name);
    for (const auto& [name, m] : Events()) out.push_back(name);
    out.push_back("Release");
    return out;
  }
  const MemberMap& members() const { return members_; }
  const std::string& label() const { return label_; }

 private:
  ComPtr<IDispatch> obj_;
  std::string label_;
  DWORD home_;
  MemberMap members_;
  mutable MemberMap extra_;
  mutable MemberMap events_;
  mutable bool eventsRead_ = false;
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

// Serves the apartment for at most `seconds`, or until until() holds (read
// at the start and after each message served; nothing polls). True when
// until() held.
bool Pump(double seconds, py::object until) {
  EnsureApartment();
  if (seconds < 0) seconds = 0;
  const auto ms = std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
  if (until.is_none()) {
    py::gil_scoped_release nogil;
    plat::com::WaitPumping([] { return false; }, ms);
    return false;
  }
  std::optional<py::error_already_set> failed;
  bool held = false;
  {
    py::gil_scoped_release nogil;
    plat::com::WaitPumpingOrReady(
        -1, 0,
        [&] {
          py::gil_scoped_acquire gil;
          if (failed) return true;
          try {
            held = py::bool_(until());
          } catch (py::error_already_set& e) {
            failed.emplace(std::move(e));
            return true;
          }
          return held;
        },
        ms);
  }
  if (failed) throw std::move(*failed);
  return held;
}

// Serves what is queued for the apartment now, without waiting (for a host
// loop that watches ready_fd()).
void Serve() {
  EnsureApartment();
  py::gil_scoped_release nogil;
  plat::com::WaitPumping([] { return false; }, std::chrono::milliseconds(0));
}

int ReadyFd() {
  EnsureApartment();
  const int fd = plat::com::QueueReadyFd();
  if (fd < 0) Raise(E_OUTOFMEMORY, "zavcom", "QueueReadyFd");
  return fd;
}

}  // namespace

PYBIND11_MODULE(_zavcom, m) {
  m.doc() = "Automation objects by ProgID, their members by name, their events on this thread.";
  ComErrorType() = py::reinterpret_borrow<py::object>(PyErr_NewExceptionWithDoc(
      "zavcom.ComError",
      "A failed HRESULT: .hresult (signed), .member, .argument (position of the offending\n"
      "argument, or None), .description, .source and .scode (the object's EXCEPINFO, or None).",
      PyExc_RuntimeError, nullptr));
  m.attr("ComError") = ComErrorType();
  {
    py::tuple bases = py::make_tuple(ComErrorType(), py::handle(PyExc_AttributeError));
    UnknownNameErrorType() = py::reinterpret_steal<py::object>(PyErr_NewExceptionWithDoc(
        "zavcom.UnknownNameError",
        "A name the object does not know (DISP_E_UNKNOWNNAME): a ComError and an AttributeError.",
        bases.ptr(), nullptr));
  }
  m.attr("UnknownNameError") = UnknownNameErrorType();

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
  m.def("pump", &Pump, py::arg("timeout"), py::arg("until") = py::none(),
        "Serves this thread's apartment (events arrive here) for at most timeout seconds;\n"
        "with until, returns as soon as until() is true (True), else at the timeout (False).");
  m.def("serve", &Serve, "Serves what is queued for this thread's apartment now.");
  m.def("ready_fd", &ReadyFd,
        "A descriptor that becomes readable when something is queued for this thread's\n"
        "apartment; read its 8-byte counter, then serve(). Owned by the runtime.");
  m.def(
      "describe",
      [](DispatchObject& obj) {
        obj.get();
        py::dict d;
        d["progid"] = obj.label();
        d["interface"] = obj.InterfaceName(false);
        d["events_interface"] = obj.InterfaceName(true);
        d["members"] = Describe(obj.members());
        d["events"] = Describe(obj.Events());
        return d;
      },
      py::arg("obj"),
      "The object's type information: progid, interface, events_interface, and members and\n"
      "events as {name: {dispid, kind, params: [(name, vt, flags)], retval, doc}}.");
  m.def(
      "hresult_text", [](long long hr) { return plat::com::HResultText(static_cast<HRESULT>(hr)); },
      py::arg("hresult"), "The name and meaning of an HRESULT.");
}
