// The process-wide part of the COM stand-in: thread queues, apartments, waits
// and the global interface table, behind one interface.
//
// This library is one shared object (libzavcom.so) that the host program and
// every module of the process link, so there is exactly one runtime per
// process; the public functions (message.h, apartment.h,
// global_interface_table.h) call Rt(). The interface is the seam of a port:
// another system's runtime is another implementation of it. Thread-safe.
#pragma once

#include <chrono>
#include <functional>

#include "platform/com/apartment.h"
#include "platform/com/global_interface_table.h"
#include "platform/com/message.h"

namespace plat::com::detail {

class Runtime {
 public:
  virtual HRESULT Initialize(DWORD coInit) = 0;
  virtual void Uninitialize() = 0;
  virtual ApartmentKind Current() = 0;

  virtual BOOL GetMessage(MSG* msg, HWND hwnd, UINT min, UINT max) = 0;
  virtual BOOL PeekMessage(MSG* msg, HWND hwnd, UINT min, UINT max, UINT remove) = 0;
  virtual LRESULT DispatchMessage(const MSG* msg) = 0;
  virtual BOOL PostMessage(HWND hwnd, UINT msg, WPARAM w, LPARAM l) = 0;
  virtual BOOL PostThreadMessage(DWORD tid, UINT msg, WPARAM w, LPARAM l) = 0;
  virtual void PostQuitMessage(int code) = 0;
  virtual HWND CreateWindow(MessageHandler handler) = 0;
  virtual BOOL DestroyWindow(HWND hwnd) = 0;
  virtual DWORD WindowThread(HWND hwnd) = 0;

  virtual bool WaitPumping(const std::function<bool()>& done, std::chrono::milliseconds t) = 0;
  virtual WakeReason WaitOrReady(int fd, short events, const std::function<bool()>& done,
                                 std::chrono::milliseconds t) = 0;
  virtual HRESULT RunIn(DWORD tid, const std::function<HRESULT()>& fn) = 0;
  virtual int BeginQueueWatch() = 0;
  virtual void EndQueueWatch() = 0;

  virtual HRESULT GitRegister(IUnknown* unk, REFIID riid, DWORD* cookie) = 0;
  virtual HRESULT GitRevoke(DWORD cookie) = 0;
  virtual HRESULT GitGet(DWORD cookie, REFIID riid, void** ppv) = 0;

 protected:
  ~Runtime() = default;
};

// The process's runtime, created on first use and kept for the life of the
// process.
Runtime& Rt();

}  // namespace plat::com::detail
