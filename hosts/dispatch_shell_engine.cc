/*
 * Turns script commands into IDispatch traffic and prints the outcome as text lines. Lines come in
 * through Run and RunLine, and Execute passes the parsed command to a call, a listing, a wait, a
 * sleep or an echo. The object's type information decides which parameters are out-parameters and
 * what they are called; without it the arguments go out as written. Events enter through OnEvent,
 * possibly in the middle of a call, and queue in arrived_ until a wait takes them. Failures are
 * kept in failed_ and badLines_ for the exit status and do not stop the script.
 */
#include "hosts/dispatch_shell_engine.h"

#include <strings.h>

#include <deque>
#include <vector>

#include "hosts/dispatch_shell_format.h"
#include "hosts/event_sink.h"
#include "platform/base/codepage.h"

namespace zavsh {

using plat::com::BStr;
using plat::com::ComPtr;
using plat::com::Variant;

namespace {

constexpr std::size_t kMaxNames = 64;
constexpr LONG kMaxRows = 10000;
constexpr std::size_t kMaxBacklog = 1000;

// The sizes are compared first, so a prefix does not match and strncasecmp stays within both
// views, which need not end in a NUL.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// GetNames puts the member's own name at index 0 and its parameters after it. BStr::Attach takes
// over each returned string, so it is freed once converted. A null info or a failed lookup gives
// an empty list, which callers answer with a DISPID or an argN name.
std::vector<std::string> NamesOf(ITypeInfo* info, MEMBERID id) {
  std::vector<std::string> names;
  if (!info) return names;
  BSTR raw[kMaxNames] = {};
  UINT n = 0;
  if (FAILED(info->GetNames(id, raw, kMaxNames, &n))) return names;
  for (UINT i = 0; i < n && i < kMaxNames; ++i) names.push_back(BStr::Attach(raw[i]).Utf8());
  return names;
}

// A FUNCDESC borrowed from its type info, released with it.
class FuncDesc {
 public:
  // Keeps a plain pointer to the type info, which must therefore outlive this object. A failed
  // GetFuncDesc leaves fd_ null, so callers test get() before using ->.
  FuncDesc(ITypeInfo* info, UINT index) : info_(info) {
    if (FAILED(info->GetFuncDesc(index, &fd_))) fd_ = nullptr;
  }
  // FindFunc returns its match inside an optional, which needs this move. The source is left null
  // so that the description is released once.
  FuncDesc(FuncDesc&& o) noexcept : info_(o.info_), fd_(std::exchange(o.fd_, nullptr)) {}
  FuncDesc(const FuncDesc&) = delete;
  FuncDesc& operator=(const FuncDesc&) = delete;
  ~FuncDesc() {
    if (fd_) info_->ReleaseFuncDesc(fd_);
  }
  const FUNCDESC* get() const { return fd_; }
  const FUNCDESC* operator->() const { return fd_; }

 private:
  ITypeInfo* info_;
  FUNCDESC* fd_ = nullptr;
};

// A null type info or a failed query counts as zero functions, so loops over the result simply do
// not run.
WORD CountFuncs(ITypeInfo* info) {
  TYPEATTR* attr = nullptr;
  if (!info || FAILED(info->GetTypeAttr(&attr)) || !attr) return 0;
  WORD n = attr->cFuncs;
  info->ReleaseTypeAttr(attr);
  return n;
}

// The description of member id whose invoke kind is in `kinds`.
std::optional<FuncDesc> FindFunc(ITypeInfo* info, MEMBERID id, int kinds) {
  const WORD n = CountFuncs(info);
  for (UINT i = 0; i < n; ++i) {
    FuncDesc f(info, i);
    // A property's getter and setter share one member id, so the id alone is ambiguous. Invoke
    // kinds are single bits, which lets one mask accept several, such as INVOKE_FUNC |
    // INVOKE_PROPERTYGET.
    if (f.get() && f->memid == id && (f->invkind & kinds)) return f;
  }
  return std::nullopt;
}

// j counts parameters from 0 while names[0] is the member itself: with names {Greet, name, reply},
// j = 1 gives "reply". The last parameter of a property put has no name of its own in a type
// library, hence "value". Otherwise j = 1 falls back to "arg2".
std::string ParamName(const std::vector<std::string>& names, const FUNCDESC* f, int j) {
  if (static_cast<std::size_t>(j) + 1 < names.size()) return names[j + 1];
  if (f && (f->invkind & (INVOKE_PROPERTYPUT | INVOKE_PROPERTYPUTREF)) && j == f->cParams - 1)
    return "value";
  return "arg" + std::to_string(j + 1);
}

Variant ToVariant(const Arg& a) {
  Variant v;
  switch (a.kind) {
    case Arg::kInt:
      v.vt = VT_I4;
      v.lVal = a.number;
      break;
    case Arg::kString:
      v.vt = VT_BSTR;
      v.bstrVal = BStr::FromUtf8(a.text).Detach();
      // A null BSTR already means a null string here, so a failed allocation is turned into an
      // error variant instead of passing as null.
      if (!v.bstrVal) v.vt = VT_ERROR, v.scode = E_OUTOFMEMORY;
      break;
    case Arg::kNull:
      v.vt = VT_BSTR;
      v.bstrVal = nullptr;
      break;
  }
  return v;
}

// Converts into a separate variant, so v keeps its value. A value with no 32-bit integer form
// gives nullopt.
std::optional<LONG> AsInt(const VARIANT& v) {
  Variant n;
  if (FAILED(VariantChangeType(&n, const_cast<VARIANT*>(&v), 0, VT_I4))) return std::nullopt;
  return n.lVal;
}

// Storage of one by-reference argument: the value lives in `slot`, `ref`
// points at it.
struct RefArg {
  Variant slot;
  std::string name;
};

}  // namespace

DispatchShell::DispatchShell(IDispatch* object, std::ostream& out, std::ostream& err, Pump pump)
    : object_(object), out_(out), err_(err), pump_(std::move(pump)) {
  if (object_) {
    ITypeInfo* info = nullptr;
    // If the object offers no type information objectInfo_ stays null: members then prints an
    // error, and calls pass their arguments without out-parameters.
    if (SUCCEEDED(object_->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info)))
      objectInfo_ = ComPtr<ITypeInfo>::Adopt(info);
  }
  // The callback captures this, so the shell must stay at one address. sink_ adopts the reference
  // from new, and sinkImpl_ is only a typed view of the same object.
  sinkImpl_ = new EventSink([this](DISPID id, const DISPPARAMS* p) { OnEvent(id, p); });
  sink_ = ComPtr<IDispatch>::Adopt(sinkImpl_);
}

// A connection point may hold its own reference to the sink, so releasing sink_ alone would leave
// the callback pointing at a destroyed shell.
DispatchShell::~DispatchShell() { sinkImpl_->Detach(); }

IDispatch* DispatchShell::sink() const { return sink_.get(); }

void DispatchShell::SetSourceInterface(const IID& iid, ITypeInfo* eventInfo) {
  sinkImpl_->SetSource(iid);
  eventInfo_ = eventInfo;
}

// Flushing after each line lets a reader on a pipe see results before a long wait or call begins.
void DispatchShell::Emit(const std::string& line) {
  out_ << line << '\n';
  out_.flush();
}

// A malformed line is reported and the script goes on, and a blank or comment line does nothing.
// Only quit makes the result false.
bool DispatchShell::RunLine(std::string_view line, int lineNo) {
  ParsedLine p = ParseLine(line);
  if (!p.error.empty()) {
    err_ << "zavsh: line " << lineNo << ": " << p.error << '\n';
    err_.flush();
    badLines_ = true;
    return true;
  }
  if (!p.command) return true;
  return Execute(*p.command);
}

void DispatchShell::Run(const LineSource& next) {
  int lineNo = 0;
  while (std::optional<std::string> line = next()) {
    // Blank and comment lines count too, so the number in a message is the 1-based line of the
    // script.
    if (!RunLine(*line, ++lineNo)) break;
  }
}

bool DispatchShell::Execute(const Command& c) {
  switch (c.verb) {
    case Verb::kCall:
    case Verb::kGet:
    case Verb::kPut:
      Invoke(c);
      break;
    case Verb::kMembers:
      List(objectInfo_.get(), "member", "members");
      break;
    case Verb::kEvents:
      List(eventInfo_.get(), "source", "events");
      break;
    case Verb::kWait:
      Wait(c);
      break;
    case Verb::kSleep:
      // The condition is constantly false, so the pump runs for the whole duration while events
      // can still be delivered and printed.
      pump_([] { return false; }, c.duration);
      break;
    case Verb::kEcho:
      Emit(c.text);
      break;
    case Verb::kQuit:
      return false;
  }
  return true;
}

// Resolves the name, builds the arguments from type information, calls the object and prints the
// result. Events raised during the call print their lines before the result line, because OnEvent
// runs inside it.
void DispatchShell::Invoke(const Command& c) {
  auto fail = [&](HRESULT hr, const std::string& extra) {
    Emit("error " + c.name + " HRESULT=" + FormatHresult(hr) + extra);
    failed_ = true;
  };
  if (!object_) return fail(E_POINTER, "");
  std::u16string wide = plat::Utf8ToWide(c.name);
  LPOLESTR names[] = {plat::com::OleText(wide.data())};
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = object_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return fail(hr, "");

  WORD flags = 0;
  int kinds = 0;
  switch (c.verb) {
    case Verb::kGet:
      flags = DISPATCH_PROPERTYGET;
      kinds = INVOKE_PROPERTYGET;
      break;
    case Verb::kPut:
      flags = DISPATCH_PROPERTYPUT;
      kinds = INVOKE_PROPERTYPUT;
      break;
    default:
      // The script does not say whether a call names a method or a property with arguments, so
      // both flags are offered and the object picks.
      flags = DISPATCH_METHOD | DISPATCH_PROPERTYGET;
      kinds = INVOKE_FUNC | INVOKE_PROPERTYGET;
  }

  // Arguments in declaration order; out-parameters (from the type info) get
  // a by-reference argument into storage of their type.
  std::vector<Variant> decl;
  // Each by-reference argument points into its RefArg. A deque keeps existing elements in place
  // when it grows at the end, whereas a vector could move them and leave the pointers dangling.
  std::deque<RefArg> refs;
  std::size_t next = 0;
  if (c.verb != Verb::kPut && objectInfo_) {
    if (std::optional<FuncDesc> f = FindFunc(objectInfo_.get(), id, kinds)) {
      const std::vector<std::string> pnames = NamesOf(objectInfo_.get(), id);
      for (int j = 0; j < (*f)->cParams; ++j) {
        const ELEMDESC& p = (*f)->lprgelemdescParam[j];
        const bool out = (plat::com::ElemParamFlags(p) & PARAMFLAG_FOUT) != 0;
        // A parameter without the out flag counts as input even if its in flag is missing. An
        // in/out one both consumes a script argument and gets storage.
        const bool in = !out || (plat::com::ElemParamFlags(p) & PARAMFLAG_FIN);
        if (in && next >= c.args.size()) break;  // the object judges what is missing
        if (!out) {
          decl.push_back(ToVariant(c.args[next++]));
          continue;
        }
        const VARTYPE base = static_cast<VARTYPE>(plat::com::ElemType(p) & ~VT_BYREF);
        RefArg& r = refs.emplace_back();
        r.name = ParamName(pnames, f->get(), j);
        if (in) {
          Variant given = ToVariant(c.args[next++]);
          if (base == VT_VARIANT)
            r.slot = given;
          else if (FAILED(VariantChangeType(&r.slot, &given, 0, base)))
            return fail(DISP_E_TYPEMISMATCH, " arg=" + std::to_string(next));
        } else if (base != VT_VARIANT) {
          r.slot.vt = base;  // zero value of its type (a null BSTR for strings)
        }
        Variant ref;
        if (base == VT_VARIANT) {
          ref.vt = VT_BYREF | VT_VARIANT;
          ref.pvarVal = &r.slot;
        } else {
          ref.vt = static_cast<VARTYPE>(VT_BYREF | base);
          // The scalar members of the union start at one address, so this pointer fits whichever
          // type base names.
          ref.byref = &r.slot.llVal;
        }
        decl.push_back(std::move(ref));
      }
    }
  }
  while (next < c.args.size()) decl.push_back(ToVariant(c.args[next++]));

  // DISPPARAMS wants the last argument first; the Variants keep ownership.
  std::vector<VARIANT> rg(decl.size());
  // Add 2 40 becomes rg[0] = 40 and rg[1] = 2. These are bitwise copies without destructors, so
  // decl must stay alive and unchanged until the call returns.
  for (std::size_t k = 0; k < decl.size(); ++k) rg[k] = decl[decl.size() - 1 - k];
  DISPID putId = DISPID_PROPERTYPUT;
  DISPPARAMS dp{rg.data(), nullptr, static_cast<UINT>(rg.size()), 0};
  // Automation expects the new value of a property as a named argument with the id
  // DISPID_PROPERTYPUT; it is the value at rg[0].
  if (c.verb == Verb::kPut) {
    dp.rgdispidNamedArgs = &putId;
    dp.cNamedArgs = 1;
  }
  Variant result;
  EXCEPINFO ei{};
  UINT argErr = 0;
  hr = object_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &dp,
                       c.verb == Verb::kPut ? nullptr : &result, &ei, &argErr);
  BStr source = BStr::Attach(ei.bstrSource);
  BStr description = BStr::Attach(ei.bstrDescription);
  BStr helpFile = BStr::Attach(ei.bstrHelpFile);
  if (FAILED(hr)) {
    std::string extra;
    if (hr == DISP_E_EXCEPTION) {
      if (ei.pfnDeferredFillIn) ei.pfnDeferredFillIn(&ei);
      extra += " scode=" + FormatHresult(ei.scode ? ei.scode : ei.wCode);
      if (!description.IsNull()) extra += " description=" + QuoteText(description.Utf8());
    } else if ((hr == DISP_E_TYPEMISMATCH || hr == DISP_E_PARAMNOTFOUND) && argErr < rg.size()) {
      // argErr indexes the reversed array: with two arguments, index 1 is the first one declared,
      // and 2 - 1 prints arg=1. The bound test above keeps the unsigned subtraction from wrapping.
      extra += " arg=" + std::to_string(rg.size() - argErr);  // 1-based, declaration order
    }
    return fail(hr, extra);
  }
  if (c.verb == Verb::kPut) {
    // Prints the value that was sent, not one read back. It relies on the parser accepting put
    // with exactly one value, so decl is not empty.
    Emit("put " + c.name + " = " + FormatVariant(decl.front()));
    return;
  }
  Emit("result " + c.name + " = " + FormatVariant(result));
  for (const RefArg& r : refs) Emit("out " + r.name + " = " + FormatVariant(r.slot));
}

// Serves both listings: prefix starts each printed line, and what names the listing in the error
// line when there is no type information.
void DispatchShell::List(ITypeInfo* info, const char* prefix, const char* what) {
  if (!info) {
    Emit(std::string("error ") + what + " HRESULT=" + FormatHresult(TYPE_E_ELEMENTNOTFOUND));
    failed_ = true;
    return;
  }
  const WORD n = CountFuncs(info);
  for (UINT i = 0; i < n; ++i) {
    FuncDesc f(info, i);
    // Restricted members (the IUnknown and IDispatch methods a system type
    // library lists for every dispatch interface) are not for scripts.
    if (!f.get() || (f->wFuncFlags & FUNCFLAG_FRESTRICTED)) continue;
    const std::vector<std::string> names = NamesOf(info, f->memid);
    std::string kind = f->invkind == INVOKE_PROPERTYGET      ? "propget"
                       : f->invkind == INVOKE_PROPERTYPUT    ? "propput"
                       : f->invkind == INVOKE_PROPERTYPUTREF ? "propputref"
                                                             : "method";
    std::string line = std::string(prefix) + " " + FormatDispid(f->memid) + " " + kind + " " +
                       (names.empty() ? FormatDispid(f->memid) : names[0]) + "(";
    for (int j = 0; j < f->cParams; ++j) {
      const ELEMDESC& p = f->lprgelemdescParam[j];
      const USHORT flags = plat::com::ElemParamFlags(p);
      const bool out = flags & PARAMFLAG_FOUT;
      const bool in = flags & PARAMFLAG_FIN;
      if (j) line += ", ";
      // A parameter with neither direction flag is listed as "in", which agrees with how Invoke
      // treats it.
      line += out && in ? "in/out " : out ? "out " : "in ";
      if (flags & PARAMFLAG_FOPT) line += "optional ";
      line += TypeName(plat::com::ElemType(p)) + " " + ParamName(names, f.get(), j);
    }
    line += ")";
    const VARTYPE ret = plat::com::ElemType(f->elemdescFunc);
    if (ret != VT_VOID && ret != VT_EMPTY) line += " -> " + TypeName(ret);
    Emit(line);
  }
}

void DispatchShell::Wait(const Command& c) {
  const bool any = SameName(c.name, "any");
  bool got = false;
  // Removes the oldest matching event. got makes the condition sticky: the pump may test it
  // repeatedly and it is tested again afterwards, yet one wait consumes one event.
  auto take = [&] {
    if (got) return true;
    for (auto it = arrived_.begin(); it != arrived_.end(); ++it) {
      if (any || SameName(*it, c.name)) {
        arrived_.erase(it);
        got = true;
        break;
      }
    }
    return got;
  };
  if (!take()) pump_(take, c.duration);
  if (!take()) {
    Emit("timeout " + c.name);
    failed_ = true;
  }
}

void DispatchShell::OnEvent(DISPID id, const DISPPARAMS* dp) {
  static const DISPPARAMS kNone{nullptr, nullptr, 0, 0};
  // The counts and pointers come from the caller of the sink. Inconsistent ones are replaced by an
  // empty list, so the event is still printed and queued but no argument is read.
  if (!dp || (dp->cArgs && !dp->rgvarg) || dp->cNamedArgs > dp->cArgs ||
      (dp->cNamedArgs && !dp->rgdispidNamedArgs))
    dp = &kNone;
  const std::vector<std::string> names = NamesOf(eventInfo_.get(), id);
  const std::string event = names.empty() ? FormatDispid(id) : names[0];
  std::string line = "event " + event;
  std::optional<LONG> count, key;
  auto add = [&](const std::string& name, const VARIANT& v) {
    line += " " + name + "=" + FormatVariant(v);
    // The row count and key are recognised by parameter name, so an event without type
    // information, whose arguments print as arg1, arg2 and so on, has no rows read.
    if (name == "nDataCnt") count = AsInt(v);
    if (name == "nDataKey") key = AsInt(v);
  };
  const UINT positional = dp->cArgs - dp->cNamedArgs;
  // Positional arguments sit reversed behind the named ones: with six arguments and none named, j
  // = 0 reads rgvarg[5].
  for (UINT j = 0; j < positional; ++j)
    add(ParamName(names, nullptr, static_cast<int>(j)), dp->rgvarg[dp->cArgs - 1 - j]);
  for (UINT k = 0; k < dp->cNamedArgs; ++k) {
    const DISPID pid = dp->rgdispidNamedArgs[k];
    // The id of a named argument is its 0-based parameter index. Negative ids are reserved ones
    // and print as hex.
    add(pid >= 0 ? ParamName(names, nullptr, pid) : FormatDispid(pid), dp->rgvarg[k]);
  }
  Emit(line);
  // The rows are read before returning to the object, since the key expires with the event.
  // Queuing the name last means a wait is satisfied after the rows are printed.
  if (count && key) ReadRows(FindListEvent(event), event, *count, *key);
  if (arrived_.size() >= kMaxBacklog) arrived_.pop_front();
  arrived_.push_back(event);
}

// Successful lookups are cached by name; a failed one is not, so the next event tries again. *hr
// is left untouched on a cache hit.
std::optional<DISPID> DispatchShell::AccessorId(const std::string& name, HRESULT* hr) {
  if (auto it = accessorIds_.find(name); it != accessorIds_.end()) return it->second;
  std::u16string wide = plat::Utf8ToWide(name);
  LPOLESTR names[] = {plat::com::OleText(wide.data())};
  DISPID id = DISPID_UNKNOWN;
  *hr = object_ ? object_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id) : E_POINTER;
  if (FAILED(*hr)) return std::nullopt;
  accessorIds_[name] = id;
  return id;
}

void DispatchShell::ReadRows(const ListEvent* list, const std::string& eventName, LONG count,
                             LONG key) {
  if (count <= 0) return;
  if (!list) {
    Emit("  rows unread: no accessor known for " + eventName);
    return;
  }
  HRESULT hr = S_OK;
  std::optional<DISPID> id = AccessorId(list->accessor, &hr);
  if (!id) {
    Emit(std::string("  error ") + list->accessor + " HRESULT=" + FormatHresult(hr));
    failed_ = true;
    return;
  }
  // Bounds the work inside the handler: a count of 12000 reads 10000 rows and ends with "rows cut
  // at 10000 of 12000".
  const LONG rows = count > kMaxRows ? kMaxRows : count;
  for (LONG row = 0; row < rows; ++row) {
    std::string line = "  row " + std::to_string(row) + ":";
    for (const char* column : list->columns) {
      // Declaration order (nDataKey, nRowIdx, bstrColumnName), reversed.
      Variant args[3];
      args[2].vt = VT_I4, args[2].lVal = key;
      args[1].vt = VT_I4, args[1].lVal = row;
      args[0].vt = VT_BSTR, args[0].bstrVal = BStr::FromUtf8(column).Detach();
      DISPPARAMS dp{args, nullptr, 3, 0};
      Variant value;
      EXCEPINFO ei{};
      hr = object_->Invoke(*id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &dp, &value,
                           &ei, nullptr);
      SysFreeString(ei.bstrSource);
      SysFreeString(ei.bstrDescription);
      SysFreeString(ei.bstrHelpFile);
      line += std::string(" ") + column + "=";
      // A failed cell is printed in its place and marks the run as failed, but the remaining cells
      // are still read.
      if (FAILED(hr)) {
        line += "error(" + FormatHresult(hr) + ")";
        failed_ = true;
      } else {
        line += FormatVariant(value);
      }
    }
    Emit(line);
  }
  if (count > rows) Emit("  rows cut at " + std::to_string(rows) + " of " + std::to_string(count));
}

}  // namespace zavsh
