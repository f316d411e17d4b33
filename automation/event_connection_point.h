// The connection point of _IZavAdiEvents and the firing of its events.
//
// Embedded in the phone-manager object, whose controlling IUnknown holds the
// reference count (AddRef/Release go to it). The sinks are kept in
// connection order; each accepted sink is registered in the process's global
// interface table, so that a worker thread in any apartment gets a proxy that
// carries each call to the sink's own apartment and waits for it.
//
// Advise / Unadvise / EnumConnections: the host's thread (any thread works).
// Fire: any thread that is in an apartment; it calls the sinks one after the
// other and returns when the last has returned. A sink that fails is ignored;
// a sink unadvised before its turn is skipped.
#pragma once

#include <mutex>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/dispatch_table.h"

namespace vonaril {

class EventConnectionPoint final : public IConnectionPoint {
 public:
  EventConnectionPoint(IUnknown* controlling, IConnectionPointContainer* container, REFIID iid);
  ~EventConnectionPoint();
  EventConnectionPoint(const EventConnectionPoint&) = delete;
  EventConnectionPoint& operator=(const EventConnectionPoint&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* pIID) override;
  HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** ppCPC) override;
  HRESULT STDMETHODCALLTYPE Advise(IUnknown* pUnkSink, DWORD* pdwCookie) override;
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD dwCookie) override;
  HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** ppEnum) override;

  void Fire(const plat::com::EventArgs& args);
  // Unadvises every sink (the owner's destruction).
  void DisconnectAll();

 private:
  struct Sink {
    DWORD cookie;
    DWORD git;
  };
  bool Connected(DWORD cookie) const;

  IUnknown* controlling_;
  IConnectionPointContainer* container_;
  IID iid_;
  mutable std::mutex mu_;
  std::vector<Sink> sinks_;
  DWORD nextCookie_ = 1;
};

// IEnumConnectionPoints over a fixed list of points (each AddRef'ed).
HRESULT CreateConnectionPointEnum(std::vector<plat::com::ComPtr<IConnectionPoint>> points,
                                  IEnumConnectionPoints** out);

}  // namespace vonaril
