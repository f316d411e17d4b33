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

}  // namespace vonaril
