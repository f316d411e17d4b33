// Connecting the dispatch shell's sink to an object's events.
//
// The default source interface comes from IProvideClassInfo2::GetGUID; its
// type information (for event and argument names) from the coclass that
// IProvideClassInfo::GetClassInfo describes; the sink is advised on the
// connection point that IConnectionPointContainer::FindConnectionPoint gives
// for that interface. An EventConnection owns the advise cookie and unadvises
// in Disconnect (or its destructor). Apartment thread only.
#pragma once

#include <string>

#include "hosts/dispatch_shell_engine.h"

namespace zavsh {

class EventConnection {
 public:
  EventConnection() = default;
  EventConnection(const EventConnection&) = delete;
  EventConnection& operator=(const EventConnection&) = delete;
  ~EventConnection() { Disconnect(); }

  // Hands the source interface and its type info to the shell and advises its
  // sink. On failure *step names what failed ("IProvideClassInfo2",
  // "GetGUID", "FindConnectionPoint", "Advise", ...). A missing type info
  // for the source interface is no failure: events are then printed by
  // dispid with arg1, arg2, ... (the shell's `events` reports the lack).
  HRESULT Connect(IDispatch* object, DispatchShell& shell, std::string* step);
  void Disconnect();
  bool connected() const { return static_cast<bool>(point_); }

 private:
  plat::com::ComPtr<IConnectionPoint> point_;
  DWORD cookie_ = 0;
};

}  // namespace zavsh
