// The global interface table: hands an interface registered by one apartment
// to the threads of others.
//
// RegisterInterfaceInGlobal keeps a reference to the object (asked for riid)
// and returns a cookie; the registering thread's apartment owns the entry.
// GetInterfaceFromGlobal from the owning STA, or between MTA threads, gives
// the object itself. From any other apartment it gives a proxy: an IDispatch
// whose calls (all four methods) are posted into the owner's queue and run
// there while the caller waits (pumping its own STA, see apartment.h).
// Arguments are passed by reference, not copied: the caller's memory stays
// valid while it waits. Only IDispatch-based interfaces can be proxied; any
// other IID from another apartment gives E_NOINTERFACE. The proxy keeps the
// object alive; its last Release lets the owner thread release the object.
// After the owner's apartment ended, proxy calls fail with
// RPC_E_DISCONNECTED. An object registered from the MTA is the MTA's: its
// threads get the object itself, an STA a proxy whose calls run on a thread
// of the MTA while the STA waits (serving its queue).
//
// Callers must be in an apartment (else CO_E_NOTINITIALIZED). Thread-safe.
#pragma once

#include "platform/com/unknown.h"

#ifndef _WIN32
extern const IID IID_IGlobalInterfaceTable;
extern const CLSID CLSID_StdGlobalInterfaceTable;

struct IGlobalInterfaceTable : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE RegisterInterfaceInGlobal(IUnknown* pUnk, REFIID riid,
                                                              DWORD* pdwCookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE RevokeInterfaceFromGlobal(DWORD dwCookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetInterfaceFromGlobal(DWORD dwCookie, REFIID riid,
                                                           void** ppv) = 0;

 protected:
  ~IGlobalInterfaceTable() = default;
};

#endif  // !_WIN32

namespace plat::com {

// The process's table (also what CoCreateInstance gives for
// CLSID_StdGlobalInterfaceTable). Not reference counted: it lives as long as
// the process; AddRef/Release are harmless.
IGlobalInterfaceTable* GlobalInterfaceTable();

}  // namespace plat::com
