// The exception barrier of a COM member: E_OUTOFMEMORY for std::bad_alloc,
// E_UNEXPECTED for anything else (see platform/base/abi_barrier.h).
#pragma once

#include "platform/base/abi_barrier.h"
#include "platform/com/hresult.h"

namespace plat::com {

template <class Body>
HRESULT ComBarrier(const char* member, Body&& body) noexcept {
  return plat::AbiBarrier<HRESULT>(member, E_OUTOFMEMORY, E_UNEXPECTED, std::forward<Body>(body));
}

}  // namespace plat::com
