/*
 * Drives an in-process COM automation object by member name and turns its events into a Qt signal.
 * Create makes the object, finds its default event source and advises a sink there; Call and Get
 * go out through Invoke, while the sink brings events in through Deliver. Until Create succeeds,
 * Invoke answers E_POINTER. Release undoes Create, and runs at the start of each Create and in the
 * destructor.
 */
#include "hosts/deskphone/phone_object.h"

#include <string>

#include "hosts/dispatch_shell_list_events.h"
#include "platform/base/codepage.h"
#include "platform/com/bstr.h"
#include "platform/com/com.h"
#include "platform/com/type_info.h"
#include "platform/com/variant.h"

namespace deskphone {

using plat::com::BStr;
using plat::com::ComPtr;
using zavsh::EventSink;

namespace {

constexpr UINT kMaxNames = 64;
constexpr LONG kMaxRows = 10000;

// A null BSTR becomes a null QString, not an empty one, and ArgsText shows the difference.
// SysStringLen gives the length, so embedded zeros survive.
QString FromBstr(BSTR s) {
  if (!s) return QString();
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(s),
                            static_cast<qsizetype>(SysStringLen(s)));
}

// GetNames puts the member's own name first and its parameter names after it. Each BSTR it returns
// belongs to the caller, so it is freed once copied.
QStringList NamesOf(ITypeInfo* info, MEMBERID id) {
  QStringList names;
  if (!info) return names;
  BSTR raw[kMaxNames] = {};
  UINT n = 0;
  if (FAILED(info->GetNames(id, raw, kMaxNames, &n))) return names;
  for (UINT i = 0; i < n && i < kMaxNames; ++i) {
    names << FromBstr(raw[i]);
    SysFreeString(raw[i]);
  }
  return names;
}

// Only strings and 32-bit integers go out: a bool becomes 1 or 0, and a value toInt cannot convert
// becomes 0.
void ToVariant(const QVariant& in, plat::com::Variant& out) {
  if (in.typeId() == QMetaType::QString) {
    const QString s = in.toString();
    out.vt = VT_BSTR;
    out.bstrVal = s.isNull() ? nullptr : BStr::FromUtf8(s.toStdString()).Detach();
  } else {
    out.vt = VT_I4;
    out.lVal = in.toInt();
  }
}

}  // namespace

QVariant FromVariant(const VARIANT& v) {
  const VARIANT& x = (v.vt & VT_BYREF) && v.pvarVal ? *v.pvarVal : v;
  switch (v.vt & ~VT_BYREF) {
    case VT_BSTR:
      return FromBstr((v.vt & VT_BYREF) ? *v.pbstrVal : v.bstrVal);
    case VT_I4:
      return static_cast<int>((v.vt & VT_BYREF) ? *v.plVal : v.lVal);
    case VT_BOOL:
      return v.boolVal != 0;
    case VT_VARIANT:
      return FromVariant(x);
    default:
      return QVariant();
  }
}

QVariant PhoneEvent::Arg(const QString& argName) const {
  const qsizetype i = argNames.indexOf(argName);
  return i >= 0 && i < args.size() ? args[i] : QVariant();
}

// Gives text such as a=5 b="x" c=null; the quotes tell an empty string from a null one.
QString PhoneEvent::ArgsText() const {
  QStringList parts;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString n = i < argNames.size() ? argNames[i] : QString::number(i);
    const QVariant& v = args[i];
    parts << n + "=" +
                 (v.typeId() == QMetaType::QString
                      ? (v.toString().isNull() ? QStringLiteral("null") : '"' + v.toString() + '"')
                      : v.toString());
  }
  return parts.join(' ');
}

PhoneObject::PhoneObject(QObject* parent) : QObject(parent) {
  qRegisterMetaType<deskphone::PhoneEvent>();
}

PhoneObject::~PhoneObject() { Release(); }

bool PhoneObject::Create(const QString& progId, QString* error) {
  Release();
  auto fail = [error](const QString& what, HRESULT hr) {
    *error =
        what +
        QStringLiteral(" (HRESULT 0x%1)").arg(static_cast<quint32>(hr), 8, 16, QLatin1Char('0'));
    return false;
  };
  CLSID clsid;
  const std::u16string wide = plat::Utf8ToWide(progId.toStdString());
  HRESULT hr = CLSIDFromProgID(wide.c_str(), &clsid);
  if (FAILED(hr)) return fail("CLSIDFromProgID(" + progId + ")", hr);
  // The new interfaces stay in locals until Advise succeeds, so a failed step leaves the members
  // empty, as Release left them.
  ComPtr<IDispatch> obj;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, obj.put_void());
  if (FAILED(hr) || !obj) return fail("CoCreateInstance", FAILED(hr) ? hr : E_POINTER);

  ComPtr<IProvideClassInfo2> info;
  hr = obj.As(&info);
  if (FAILED(hr)) return fail("IProvideClassInfo2", hr);
  IID source = GUID_NULL;
  hr = info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source);
  if (FAILED(hr)) return fail("GetGUID", hr);
  ComPtr<IConnectionPointContainer> container;
  hr = obj.As(&container);
  if (FAILED(hr)) return fail("IConnectionPointContainer", hr);
  ComPtr<IConnectionPoint> point;
  hr = container->FindConnectionPoint(source, point.put());
  if (FAILED(hr)) return fail("FindConnectionPoint", hr);

  auto* sink = new EventSink([this](DISPID id, const DISPPARAMS* params) { Deliver(id, params); });
  sink->SetSource(source);
  ComPtr<IDispatch> sinkRef = ComPtr<IDispatch>::Adopt(sink);
  DWORD cookie = 0;
  hr = point->Advise(sinkRef.get(), &cookie);
  if (FAILED(hr)) {
    sink->Detach();
    return fail("Advise", hr);
  }
  eventInfo_ = plat::com::ImplementedTypeInfo(info.get(), source);
  object_ = std::move(obj);
  point_ = std::move(point);
  cookie_ = cookie;
  // A plain pointer kept for Detach; sinkRef_ holds the reference that keeps it valid.
  sink_ = sink;
  sinkRef_ = std::move(sinkRef);
  return true;
}

// The connection is ended first, while point_ and the cookie still exist, and the sink is detached
// before its reference is dropped. A second call finds nothing left to end.
void PhoneObject::Release() {
  if (point_ && cookie_) point_->Unadvise(cookie_);
  if (sink_) sink_->Detach();
  sink_ = nullptr;
  sinkRef_.Reset();
  point_.Reset();
  cookie_ = 0;
  eventInfo_.Reset();
  object_.Reset();
}

// The arguments must already be in reverse order, as DISPPARAMS expects. The name is looked up on
// each call, so an unknown member fails at GetIDsOfNames, before anything runs.
HRESULT PhoneObject::Invoke(const char* member, WORD flags, QVector<VARIANT>& reversed,
                            VARIANT* result) {
  if (!object_) return E_POINTER;
  std::u16string name = plat::Utf8ToWide(member);
  LPOLESTR names[] = {name.data()};
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = object_->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
  if (FAILED(hr)) return hr;
  DISPPARAMS dp{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  return object_->Invoke(id, IID_NULL, 0, flags, &dp, result, nullptr, nullptr);
}

Codes PhoneObject::Call(const char* member, const QVariantList& args) {
  std::vector<plat::com::Variant> in(static_cast<std::size_t>(args.size()));
  for (qsizetype i = 0; i < args.size(); ++i) ToVariant(args[i], in[static_cast<std::size_t>(i)]);
  LONG detail = 0;
  VARIANT out;
  VariantInit(&out);
  out.vt = VT_BYREF | VT_I4;
  out.plVal = &detail;
  // The detail code is the method's last parameter, passed by reference, so it comes first in the
  // reversed array: args {a, b} give [detail, b, a]. The entries are shallow copies; the strings
  // still belong to in, which must outlive the Invoke.
  QVector<VARIANT> all;
  all.push_back(out);
  for (std::size_t i = in.size(); i-- > 0;) all.push_back(in[i]);
  plat::com::Variant result;
  const HRESULT hr = Invoke(member, DISPATCH_METHOD, all, &result);
  // A failed dispatch puts its HRESULT where the method's own return code would be.
  if (FAILED(hr)) return {hr, 0};
  return {result.vt == VT_I4 ? result.lVal : 0, detail};
}

QVariant PhoneObject::Get(const char* member, const QVariantList& args) {
  std::vector<plat::com::Variant> in(static_cast<std::size_t>(args.size()));
  for (qsizetype i = 0; i < args.size(); ++i) ToVariant(args[i], in[static_cast<std::size_t>(i)]);
  QVector<VARIANT> all;
  for (std::size_t i = in.size(); i-- > 0;) all.push_back(in[i]);
  plat::com::Variant result;
  if (FAILED(Invoke(member, DISPATCH_PROPERTYGET, all, &result))) return QVariant();
  return FromVariant(result);
}

void PhoneObject::Deliver(DISPID id, const DISPPARAMS* dp) {
  PhoneEvent e;
  const QStringList names = NamesOf(eventInfo_.get(), id);
  e.name = names.isEmpty() ? QStringLiteral("0x%1").arg(id, 0, 16) : names[0];
  if (dp && (dp->cArgs == 0 || dp->rgvarg)) {
    // Named arguments sit at the front of rgvarg and are skipped; the rest run backwards. With
    // cArgs 3 and cNamedArgs 1, positional is 2, and rgvarg[2] then rgvarg[1] are read.
    const UINT positional = dp->cArgs - std::min(dp->cNamedArgs, dp->cArgs);
    for (UINT j = 0; j < positional; ++j) {
      // names[0] is the event itself, so parameter j takes names[j + 1], or its position when no
      // name is known.
      e.argNames << (static_cast<qsizetype>(j) + 1 < names.size() ? names[j + 1]
                                                                  : QString::number(j));
      e.args << FromVariant(dp->rgvarg[dp->cArgs - 1 - j]);
    }
  }
  // A list event's rows exist only while it is raised: read them now.
  const int count = e.Int("nDataCnt"), key = e.Int("nDataKey");
  if (const zavsh::ListEvent* list = zavsh::FindListEvent(e.name.toStdString());
      list && count > 0 && e.argNames.contains("nDataKey")) {
    // Each cell is a separate property read, and kMaxRows caps the reported count.
    for (LONG row = 0; row < std::min<LONG>(count, kMaxRows); ++row) {
      QVariantMap cells;
      for (const char* column : list->columns)
        cells[column] = Get(list->accessor, {key, static_cast<int>(row), QString(column)});
      e.rows.push_back(cells);
    }
  }
  emit eventArrived(e);
}

}  // namespace deskphone
