#include "automation/public_header.h"

#include <cstdio>

#include "automation/identities.h"
#include "automation/zav_adi.h"

namespace vonaril {
namespace {

using plat::com::DispInterface;
using plat::com::DispMember;
using plat::com::MemberKind;

std::string Guid(const GUID& g) {
  char buf[128];
  std::snprintf(buf, sizeof buf,
                "{0x%08X, 0x%04X, 0x%04X, {0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X, "
                "0x%02X, 0x%02X}}",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

std::string Hex(long id) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%lx", id);
  return buf;
}

const char* CType(VARTYPE vt) {
  switch (vt) {
    case VT_I4:
      return "LONG";
    case VT_BSTR:
      return "BSTR";
    case VT_BYREF | VT_I4:
      return "LONG*";
    case VT_I8:
      return "const void*";
    case VT_VARIANT:
      return "VARIANT";
    default:
      return "VARIANT";
  }
}

std::string Declaration(const DispMember& m) {
  std::string s = "  virtual HRESULT STDMETHODCALLTYPE ";
  s += m.kind == MemberKind::kPropGet ? "get_" : "";
  s += m.name;
  s += "(";
  bool first = true;
  for (const auto& p : m.params) {
    if (!first) s += ", ";
    first = false;
    s += CType(p.vt);
    s += " ";
    s += p.name;
  }
  if (m.retval != VT_EMPTY) {
    if (!first) s += ", ";
    s += m.retval == VT_VARIANT ? "VARIANT* " : "LONG* ";
    s += m.retvalName ? m.retvalName : "pRetVal";
  }
  s += ") = 0;\n";
  return s;
}

void DispIds(std::string& out, const char* ns, const DispInterface& itf) {
  out += "namespace ";
  out += ns;
  out += " {\n";
  for (const DispMember& m : itf.members) {
    out += "inline constexpr DISPID ";
    out += m.name;
    out += " = " + Hex(m.id) + ";\n";
  }
  out += "}  // namespace ";
  out += ns;
  out += "\n\n";
}

}  // namespace

std::string PublicInterfaceHeader() {
  const DispInterface& itf = IZavAdiInterface();
  const DispInterface& events = IZavAdiEventsInterface();
  std::string out;
  out += "// IZavAdi, the interface of the phone-manager component (ProgID \"";
  out += kVersionIndependentProgId;
  out +=
      "\"), and _IZavAdiEvents,\n"
      "// its outgoing interface. Generated from the component's type library; do not edit.\n"
      "//\n"
      "// Create the object with CoCreateInstance(CLSID_Vonaril, ..., IID_IZavAdi) on a thread\n"
      "// of a single-threaded apartment and call it there; events reach a sink advised on the\n"
      "// connection point of DIID__IZavAdiEvents (an IDispatch, called by dispatch ID).\n"
      "#pragma once\n\n"
      "#include \"platform/com/com.h\"\n\n";
  out += "inline constexpr CLSID CLSID_Vonaril = " + Guid(CLSID_Vonaril) + ";\n";
  out += "inline constexpr GUID LIBID_VONARILLib = " + Guid(LIBID_VONARILLib) + ";\n";
  out += "inline constexpr IID IID_IZavAdi = " + Guid(IID_IZavAdi) + ";\n";
  out += "inline constexpr IID DIID__IZavAdiEvents = " + Guid(DIID__IZavAdiEvents) + ";\n\n";
  DispIds(out, "zav_adi_dispid", itf);
  DispIds(out, "zav_adi_event_dispid", events);
  out += "struct IZavAdi : IDispatch {\n";
  for (const DispMember& m : itf.members) out += Declaration(m);
  out += "\n protected:\n  ~IZavAdi() = default;\n};\n\n";
  out += "ZAV_IID_OF(IZavAdi, IID_IZavAdi);\n";
  return out;
}

namespace {

// One letter per parameter of an event: 'I' a 32-bit integer, 'B' a text.
std::string Kinds(const DispMember& m) {
  std::string k;
  for (const auto& p : m.params) k += p.vt == VT_BSTR ? 'B' : 'I';
  return k;
}

}  // namespace

std::string PublicSinkHeader() {
  const DispInterface& events = IZavAdiEventsInterface();
  std::string out;
  out +=
      "// A typed sink of _IZavAdiEvents and an RAII connection. Generated from the\n"
      "// component's type library; do not edit.\n"
      "//\n"
      "//   class Host : public ZavAdiEventsSink {\n"
      "//     void EventLogin(LONG nResult, ..., LONG nDataCnt, LONG nDataKey) override { ... }\n"
      "//   };\n"
      "//   ComPtr<Host> host = ComPtr<Host>::Adopt(new Host);\n"
      "//   ZavAdiEventsConnection connection(phone.get(), host.get());  // Advise ... Unadvise\n"
      "//   if (FAILED(connection.hr())) ...\n"
      "//\n"
      "// Each event is one virtual method with the event's arguments in their order and\n"
      "// types (LONG, BSTR; a text the component could not allocate arrives as a null\n"
      "// BSTR); the defaults do nothing. Texts belong to the caller and are valid during\n"
      "// the call. The methods run on the thread that advised the sink (the object's\n"
      "// apartment) while it serves its queue: in a message loop, a WaitPumping, or a\n"
      "// call that waits. A sink is reference-counted (AddRef/Release; delete by the last\n"
      "// Release) and must be created with new. Invoke decodes DISPPARAMS (arguments\n"
      "// last first) by one table of the events' parameter kinds: a wrong count gives\n"
      "// DISP_E_BADPARAMCOUNT, a value that is no integer or text DISP_E_TYPEMISMATCH\n"
      "// with its index in *puArgErr; an unknown DISPID is answered with S_OK and\n"
      "// nothing happens (a newer component may raise more events). An exception thrown\n"
      "// by a method ends there: Invoke returns E_UNEXPECTED (E_OUTOFMEMORY for\n"
      "// std::bad_alloc) and the component goes on with its other sinks.\n"
      "#pragma once\n\n"
      "#include <atomic>\n"
      "#include <new>\n\n"
      "#include \"platform/com/com.h\"\n"
      "#include \"vonaril/zav_adi.h\"\n\n"
      "class ZavAdiEventsSink : public IDispatch {\n"
      " public:\n";
  for (const DispMember& m : events.members) {
    out += "  virtual void ";
    out += m.name;
    out += "(";
    bool first = true;
    for (const auto& p : m.params) {
      if (!first) out += ", ";
      first = false;
      out += p.vt == VT_BSTR ? "BSTR /*" : "LONG /*";
      out += p.name;
      out += "*/";
    }
    out += ") {}\n";
  }
  out +=
      "\n"
      "  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {\n"
      "    if (!ppv) return E_POINTER;\n"
      "    *ppv = nullptr;\n"
      "    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDispatch) &&\n"
      "        !IsEqualIID(riid, DIID__IZavAdiEvents))\n"
      "      return E_NOINTERFACE;\n"
      "    *ppv = static_cast<IDispatch*>(this);\n"
      "    AddRef();\n"
      "    return S_OK;\n"
      "  }\n"
      "  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }\n"
      "  ULONG STDMETHODCALLTYPE Release() override {\n"
      "    const ULONG left = --refs_;\n"
      "    if (left == 0) delete this;\n"
      "    return left;\n"
      "  }\n"
      "  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {\n"
      "    if (!n) return E_POINTER;\n"
      "    *n = 0;\n"
      "    return S_OK;\n"
      "  }\n"
      "  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** out) override {\n"
      "    if (out) *out = nullptr;\n"
      "    return E_NOTIMPL;\n"
      "  }\n"
      "  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override "
      "{\n"
      "    return E_NOTIMPL;\n"
      "  }\n"
      "  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*,\n"
      "                                   EXCEPINFO*, UINT* argErr) override {\n"
      "    const Event* e = Find(id);\n"
      "    if (!e) return S_OK;\n"
      "    Args a;\n"
      "    const HRESULT hr = a.Decode(p, e->kinds, argErr);\n"
      "    if (FAILED(hr)) return hr;\n"
      "    // A handler's exception stops here: it never crosses into the component.\n"
      "    try {\n"
      "      e->call(*this, a);\n"
      "    } catch (const std::bad_alloc&) {\n"
      "      return E_OUTOFMEMORY;\n"
      "    } catch (...) {\n"
      "      return E_UNEXPECTED;\n"
      "    }\n"
      "    return S_OK;\n"
      "  }\n"
      "\n"
      " protected:\n"
      "  ZavAdiEventsSink() = default;\n"
      "  virtual ~ZavAdiEventsSink() = default;\n"
      "\n"
      " private:\n"
      "  // The arguments of one event in declaration order, checked against its kinds.\n"
      "  class Args {\n"
      "   public:\n"
      "    HRESULT Decode(const DISPPARAMS* p, const char* kinds, UINT* argErr) {\n"
      "      UINT n = 0;\n"
      "      while (kinds[n]) ++n;\n"
      "      if (!p || p->cArgs != n || p->cNamedArgs != 0 || n > kMax) return "
      "DISP_E_BADPARAMCOUNT;\n"
      "      for (UINT i = 0; i < n; ++i) {\n"
      "        const UINT at = n - 1 - i;  // rgvarg holds the last argument first\n"
      "        const VARIANT& v = p->rgvarg[at];\n"
      "        const VARIANT& d = (v.vt == (VT_BYREF | VT_VARIANT) && v.pvarVal) ? *v.pvarVal : "
      "v;\n"
      "        if (kinds[i] == 'B' && d.vt == VT_BSTR) {\n"
      "          texts_[i] = d.bstrVal;\n"
      "        } else if (kinds[i] == 'B' && d.vt == VT_ERROR) {\n"
      "          texts_[i] = nullptr;  // the component could not allocate the text\n"
      "        } else if (kinds[i] == 'I' && d.vt == VT_I4) {\n"
      "          longs_[i] = d.lVal;\n"
      "        } else if (kinds[i] == 'I' && (d.vt == VT_I2 || d.vt == VT_BOOL)) {\n"
      "          longs_[i] = d.iVal;\n"
      "        } else {\n"
      "          if (argErr) *argErr = at;\n"
      "          return DISP_E_TYPEMISMATCH;\n"
      "        }\n"
      "      }\n"
      "      return S_OK;\n"
      "    }\n"
      "    LONG I(int i) const { return longs_[i]; }\n"
      "    BSTR B(int i) const { return texts_[i]; }\n"
      "\n"
      "   private:\n"
      "    static constexpr UINT kMax = 16;\n"
      "    LONG longs_[kMax] = {};\n"
      "    BSTR texts_[kMax] = {};\n"
      "  };\n"
      "  struct Event {\n"
      "    DISPID id;\n"
      "    const char* kinds;\n"
      "    void (*call)(ZavAdiEventsSink&, const Args&);\n"
      "  };\n"
      "  static const Event* Find(DISPID id) {\n"
      "    static const Event kEvents[] = {\n";
  for (const DispMember& m : events.members) {
    const std::string kinds = Kinds(m);
    out += "        {";
    out += Hex(m.id);
    out += ", \"";
    out += kinds;
    out += "\", [](ZavAdiEventsSink& s, const Args& a) { s.";
    out += m.name;
    out += "(";
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      if (i) out += ", ";
      out += "a.";
      out += kinds[i];
      out += '(';
      out += std::to_string(i);
      out += ')';
    }
    out += "); }},\n";
  }
  out +=
      "    };\n"
      "    for (const Event& e : kEvents)\n"
      "      if (e.id == id) return &e;\n"
      "    return nullptr;\n"
      "  }\n"
      "\n"
      "  std::atomic<ULONG> refs_{1};\n"
      "};\n\n"
      "// Advises a sink on the _IZavAdiEvents connection point of an object in its\n"
      "// constructor and unadvises it in its destructor (or Disconnect), on the thread\n"
      "// that made it. hr() is S_OK when the sink is connected, else why it is not.\n"
      "class ZavAdiEventsConnection {\n"
      " public:\n"
      "  ZavAdiEventsConnection(IUnknown* source, IDispatch* sink) {\n"
      "    if (!source || !sink) {\n"
      "      hr_ = E_POINTER;\n"
      "      return;\n"
      "    }\n"
      "    IConnectionPointContainer* container = nullptr;\n"
      "    hr_ = source->QueryInterface(IID_IConnectionPointContainer,\n"
      "                                 reinterpret_cast<void**>(&container));\n"
      "    if (FAILED(hr_)) return;\n"
      "    hr_ = container->FindConnectionPoint(DIID__IZavAdiEvents, &point_);\n"
      "    container->Release();\n"
      "    if (FAILED(hr_)) return;\n"
      "    hr_ = point_->Advise(sink, &cookie_);\n"
      "    if (FAILED(hr_)) {\n"
      "      point_->Release();\n"
      "      point_ = nullptr;\n"
      "    }\n"
      "  }\n"
      "  ZavAdiEventsConnection(const ZavAdiEventsConnection&) = delete;\n"
      "  ZavAdiEventsConnection& operator=(const ZavAdiEventsConnection&) = delete;\n"
      "  ~ZavAdiEventsConnection() { Disconnect(); }\n"
      "\n"
      "  HRESULT hr() const { return hr_; }\n"
      "  bool connected() const { return point_ != nullptr; }\n"
      "  void Disconnect() {\n"
      "    if (!point_) return;\n"
      "    point_->Unadvise(cookie_);\n"
      "    point_->Release();\n"
      "    point_ = nullptr;\n"
      "    hr_ = CONNECT_E_NOCONNECTION;\n"
      "  }\n"
      "\n"
      " private:\n"
      "  HRESULT hr_ = E_FAIL;\n"
      "  IConnectionPoint* point_ = nullptr;\n"
      "  DWORD cookie_ = 0;\n"
      "};\n";
  return out;
}

}  // namespace vonaril
