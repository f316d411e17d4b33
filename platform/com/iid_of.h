// IidOf<I>(): the interface ID of an interface type, for ComPtr::As and
// ComObject's QueryInterface. An interface declared elsewhere names its ID
// with ZAV_IID_OF(Interface, IID_Interface) at namespace scope.
#pragma once

#include "platform/com/guid.h"

namespace plat::com {

template <class I>
struct InterfaceId;  // specialised per interface

template <class I>
const IID& IidOf() {
  return InterfaceId<I>::Get();
}

}  // namespace plat::com

#define ZAV_IID_OF(I, iid)                  \
  template <>                               \
  struct plat::com::InterfaceId<I> {        \
    static const IID& Get() { return iid; } \
  }
