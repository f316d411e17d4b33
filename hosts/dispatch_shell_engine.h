// The dispatch shell: runs the command language (dispatch_shell_command.h)
// against one automation object through IDispatch and prints what happens,
// one regular line per fact:
//
//   result NAME = VALUE          a call or get that succeeded
//   out PARAM = VALUE            each out-parameter of it (names from ITypeInfo)
//   put NAME = VALUE             a put that succeeded
//   error NAME HRESULT=0x........ [scode=0x........] [arg=N] [description="..."]
//   member 0x65 method Login(in int nConnectOpt, ..., out int pErrDetail) -> int
//   source 0x65 method EventLogin(in int nResult, ...)
//   event EventLogin nResult=0 nSubResult=0 bstrPartnerAuthResult="0000" ...
//     row 0: nPhoneCode=1 szPhoneName="..." ...   (rows of a list event)
//   timeout EVENT                a wait that ran out
//
// Values are printed as dispatch_shell_format.h says. A list event (one with
// nDataCnt and nDataKey arguments) has its rows read inside the event handler,
// through the accessor of dispatch_shell_list_events.h, cell by cell.
//
// Threads: everything runs on the thread of the object's single-threaded
// apartment. The shell owns its event sink; events reach it while a command
// runs (a call may pump) or while wait/sleep pump through the Pump it was
// given. Each event that arrives satisfies at most one wait; one that arrived
// before its wait started (during an earlier call) satisfies it at once.
// The object and the streams must outlive the shell; destroying the shell
// cuts the sink off from it (a connection point that still holds the sink
// then reaches nothing).
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "hosts/dispatch_shell_command.h"
#include "hosts/dispatch_shell_list_events.h"
#include "platform/com/com_ptr.h"

namespace zavsh {

class EventSink;

class DispatchShell {
 public:
  // Waits until done() or the timeout, serving the apartment's queue
  // meanwhile (plat::com::WaitPumping in the program).
  using Pump =
      std::function<bool(const std::function<bool()>& done, std::chrono::milliseconds timeout)>;
  // The next script line, or nothing at the end.
  using LineSource = std::function<std::optional<std::string>()>;

  // out gets the result lines, err the messages about bad script lines.
  DispatchShell(IDispatch* object, std::ostream& out, std::ostream& err, Pump pump);
  ~DispatchShell();
  DispatchShell(const DispatchShell&) = delete;
  DispatchShell& operator=(const DispatchShell&) = delete;

  // The shell's event sink, to be advised on the object's connection point.
  // It answers IUnknown, IDispatch and the source interface set here.
  IDispatch* sink() const;
  void SetSourceInterface(const IID& iid, ITypeInfo* eventInfo);

  // Runs one command; false after quit.
  bool Execute(const Command& command);
  // Parses and runs one line (lineNo for messages); false after quit.
  bool RunLine(std::string_view line, int lineNo);
  // Runs lines until the source ends or a quit.
  void Run(const LineSource& next);

  // 0: every command succeeded; 1: a call failed or a wait timed out;
  // 2: the script had lines that are no valid command.
  int ExitStatus() const { return badLines_ ? 2 : failed_ ? 1 : 0; }

  // Called by the sink for every event (on the apartment thread).
  void OnEvent(DISPID id, const DISPPARAMS* params);

 private:
  void Emit(const std::string& line);
  void Invoke(const Command& c);
  void List(ITypeInfo* info, const char* prefix, const char* what);
  void Wait(const Command& c);
  void ReadRows(const ListEvent* list, const std::string& eventName, LONG count, LONG key);
  std::optional<DISPID> AccessorId(const std::string& name, HRESULT* hr);

  plat::com::ComPtr<IDispatch> object_;
  plat::com::ComPtr<ITypeInfo> objectInfo_;
  plat::com::ComPtr<ITypeInfo> eventInfo_;
  std::ostream& out_;
  std::ostream& err_;
  Pump pump_;
  EventSink* sinkImpl_ = nullptr;  // owned through sink_
  plat::com::ComPtr<IDispatch> sink_;
  std::map<std::string, DISPID> accessorIds_;
  std::deque<std::string> arrived_;  // events not yet taken by a wait
  bool failed_ = false;
  bool badLines_ = false;
};

}  // namespace zavsh
