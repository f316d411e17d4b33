/*
 * Keeps the list of event sinks and calls them, and supplies the two enumerators with which COM
 * clients walk connections and connection points. Advise stores a sink as two numbers: a cookie
 * for the client and a global interface table cookie from which other apartments can get the
 * interface. Fire, EnumConnections and DisconnectAll take the list under mu_ and then work on
 * their own copy, so no sink code or table call runs while the mutex is held.
 */
#include "automation/event_connection_point.h"

#include <algorithm>
#include <utility>

#include "platform/com/com_barrier.h"
#include "platform/com/com_object.h"
#include "platform/com/global_interface_table.h"

namespace vonaril {
namespace {

using plat::com::ComObject;
using plat::com::ComPtr;

// Walks a fixed list of sink and cookie pairs; sinks advised or unadvised later do not change it.
// The list holds a reference to each interface.
class ConnectionEnum final : public ComObject<ConnectionEnum, IEnumConnections> {
 public:
  ConnectionEnum(std::vector<std::pair<ComPtr<IUnknown>, DWORD>> items, std::size_t pos)
      : ComObject(nullptr), items_(std::move(items)), pos_(pos) {}

  HRESULT STDMETHODCALLTYPE Next(ULONG count, CONNECTDATA* out, ULONG* fetched) override {
    // fetched may be null when at most one item is asked for, as the return code then tells the
    // result. With three items and pos_ at 2, Next(5) copies one, sets fetched to 1 and returns
    // S_FALSE.
    if (!out || (count > 1 && !fetched)) return E_POINTER;
    ULONG n = 0;
    while (n < count && pos_ < items_.size()) {
      out[n].pUnk = items_[pos_].first.get();
      // The caller owns the reference put into pUnk and must release it.
      if (out[n].pUnk) out[n].pUnk->AddRef();
      out[n].dwCookie = items_[pos_].second;
      ++n, ++pos_;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    std::size_t left = items_.size() - pos_;
    // Clamped to the end: with three items at position 1, Skip(5) moves to 3 and returns S_FALSE.
    pos_ += std::min<std::size_t>(count, left);
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    pos_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumConnections** out) override {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) ConnectionEnum(items_, pos_);
    return *out ? S_OK : E_OUTOFMEMORY;
  }

 private:
  std::vector<std::pair<ComPtr<IUnknown>, DWORD>> items_;
  std::size_t pos_;
};

class PointEnum final : public ComObject<PointEnum, IEnumConnectionPoints> {
 public:
  PointEnum(std::vector<ComPtr<IConnectionPoint>> items, std::size_t pos)
      : ComObject(nullptr), items_(std::move(items)), pos_(pos) {}

  HRESULT STDMETHODCALLTYPE Next(ULONG count, IConnectionPoint** out, ULONG* fetched) override {
    if (!out || (count > 1 && !fetched)) return E_POINTER;
    ULONG n = 0;
    while (n < count && pos_ < items_.size()) items_[pos_++].CopyTo(&out[n++]);
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    std::size_t left = items_.size() - pos_;
    pos_ += std::min<std::size_t>(count, left);
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    pos_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumConnectionPoints** out) override {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) PointEnum(items_, pos_);
    return *out ? S_OK : E_OUTOFMEMORY;
  }

 private:
  std::vector<ComPtr<IConnectionPoint>> items_;
  std::size_t pos_;
};

}  // namespace

HRESULT CreateConnectionPointEnum(std::vector<ComPtr<IConnectionPoint>> points,
                                  IEnumConnectionPoints** out) {
  return plat::com::ComBarrier("CreateConnectionPointEnum", [&]() -> HRESULT {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) PointEnum(std::move(points), 0);
    return *out ? S_OK : E_OUTOFMEMORY;
  });
}

// Neither pointer is AddRef'ed: the owner contains this object, so a counted reference back would
// keep the owner alive for good.
EventConnectionPoint::EventConnectionPoint(IUnknown* controlling,
                                           IConnectionPointContainer* container, REFIID iid)
    : controlling_(controlling), container_(container), iid_(iid) {}

EventConnectionPoint::~EventConnectionPoint() { DisconnectAll(); }

HRESULT EventConnectionPoint::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IConnectionPoint)) {
    *ppv = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}
// The point is a part of its owner, so its references count on the controlling object; a client
// holding just the point keeps the whole object alive.
ULONG EventConnectionPoint::AddRef() { return controlling_->AddRef(); }
ULONG EventConnectionPoint::Release() { return controlling_->Release(); }

HRESULT EventConnectionPoint::GetConnectionInterface(IID* pIID) {
  if (!pIID) return E_POINTER;
  *pIID = iid_;
  return S_OK;
}

HRESULT EventConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** ppCPC) {
  if (!ppCPC) return E_POINTER;
  *ppCPC = container_;
  container_->AddRef();
  return S_OK;
}

HRESULT EventConnectionPoint::Advise(IUnknown* pUnkSink, DWORD* pdwCookie) {
  return plat::com::ComBarrier("IConnectionPoint::Advise", [&]() -> HRESULT {
    if (!pdwCookie) return E_POINTER;
    *pdwCookie = 0;
    if (!pUnkSink) return E_POINTER;
    ComPtr<IDispatch> sink;
    // The event interface is asked for first; a sink that knows just IDispatch is accepted as
    // well, because Fire uses it as an IDispatch.
    if (FAILED(pUnkSink->QueryInterface(iid_, sink.put_void())) &&
        FAILED(pUnkSink->QueryInterface(IID_IDispatch, sink.put_void())))
      return CONNECT_E_CANNOTCONNECT;
    DWORD git = 0;
    HRESULT hr = plat::com::GlobalInterfaceTable()->RegisterInterfaceInGlobal(sink.get(),
                                                                              IID_IDispatch, &git);
    if (FAILED(hr)) return hr;
    std::lock_guard lock(mu_);
    DWORD cookie = nextCookie_++;
    // Zero is skipped on wrap-around, so it stays free as the value *pdwCookie has after a failed
    // Advise.
    if (nextCookie_ == 0) nextCookie_ = 1;
    sinks_.push_back({cookie, git});
    *pdwCookie = cookie;
    return S_OK;
  });
}

HRESULT EventConnectionPoint::Unadvise(DWORD dwCookie) {
  return plat::com::ComBarrier("IConnectionPoint::Unadvise", [&]() -> HRESULT {
    DWORD git = 0;
    {
      std::lock_guard lock(mu_);
      auto it = std::find_if(sinks_.begin(), sinks_.end(),
                             [&](const Sink& s) { return s.cookie == dwCookie; });
      if (it == sinks_.end()) return CONNECT_E_NOCONNECTION;
      git = it->git;
      sinks_.erase(it);
    }
    // Outside the lock: revoking can release the sink, whose code may call back into this point,
    // and mu_ is not recursive.
    plat::com::GlobalInterfaceTable()->RevokeInterfaceFromGlobal(git);
    return S_OK;
  });
}

HRESULT EventConnectionPoint::EnumConnections(IEnumConnections** ppEnum) {
  return plat::com::ComBarrier("IConnectionPoint::EnumConnections", [&]() -> HRESULT {
    if (!ppEnum) return E_POINTER;
    *ppEnum = nullptr;
    std::vector<Sink> snapshot;
    {
      std::lock_guard lock(mu_);
      snapshot = sinks_;
    }
    std::vector<std::pair<ComPtr<IUnknown>, DWORD>> items;
    // A sink the table can no longer deliver is left out, for example one unadvised after the
    // snapshot.
    for (const Sink& s : snapshot) {
      ComPtr<IUnknown> unk;
      if (SUCCEEDED(plat::com::GlobalInterfaceTable()->GetInterfaceFromGlobal(s.git, IID_IDispatch,
                                                                              unk.put_void())))
        items.emplace_back(std::move(unk), s.cookie);
    }
    *ppEnum = new (std::nothrow) ConnectionEnum(std::move(items), 0);
    return *ppEnum ? S_OK : E_OUTOFMEMORY;
  });
}

bool EventConnectionPoint::Connected(DWORD cookie) const {
  std::lock_guard lock(mu_);
  return std::any_of(sinks_.begin(), sinks_.end(),
                     [&](const Sink& s) { return s.cookie == cookie; });
}

void EventConnectionPoint::Fire(const plat::com::EventArgs& args) {
  std::vector<Sink> snapshot;
  {
    // Handlers may call Advise or Unadvise while the event runs, possibly on another thread than
    // this one; holding mu_ across the calls would deadlock. A sink added meanwhile gets the next
    // event, not this one.
    std::lock_guard lock(mu_);
    snapshot = sinks_;
  }
  for (const Sink& s : snapshot) {
    if (!Connected(s.cookie)) continue;  // unadvised by an earlier sink's handler
    ComPtr<IDispatch> sink;
    if (FAILED(plat::com::GlobalInterfaceTable()->GetInterfaceFromGlobal(s.git, IID_IDispatch,
                                                                         sink.put_void())))
      continue;
    (void)plat::com::FireEvent(sink.get(), args);
  }
}

void EventConnectionPoint::DisconnectAll() {
  std::vector<Sink> gone;
  {
    std::lock_guard lock(mu_);
    // Swapping empties the list in one step, so a second call, such as the destructor's after an
    // explicit one, finds nothing to revoke.
    gone.swap(sinks_);
  }
  for (const Sink& s : gone) plat::com::GlobalInterfaceTable()->RevokeInterfaceFromGlobal(s.git);
}

}  // namespace vonaril
