// The generated public header against the component's own interface: every
// member in the same vtable slot with the same dispatch ID, every event ID.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "automation/zav_adi.h"
#include "vonaril/zav_adi.h"

namespace {

// A pointer to a virtual member holds 1 + the slot's byte offset in the
// vtable (the Itanium C++ ABI, which every compiler of this platform follows).
template <class PM>
std::ptrdiff_t Slot(PM pm) {
  struct {
    std::ptrdiff_t ptr, adj;
  } r;
  static_assert(sizeof(pm) == sizeof(r));
  std::memcpy(&r, &pm, sizeof r);
  return r.ptr;
}

TEST(PublicHeader, MembersKeepTheirSlotsAndDispatchIds) {
#define ZAV_CHECK(cxx, name, id)                                           \
  EXPECT_EQ(Slot(&vonaril::IZavAdi::cxx), Slot(&::IZavAdi::cxx)) << #name; \
  EXPECT_EQ(id, zav_adi_dispid::name) << #name;
#define ZAV_SESSION(k, name, id, ...) ZAV_CHECK(ZAV_CXX_##k(name), name, id)
#define ZAV_FEATURE(name, id, ...) ZAV_CHECK(name, name, id)
#define ZAV_CLEAR(name, id, ...) ZAV_CHECK(name, name, id)
#define ZAV_ACCESSOR(name, id, ...) ZAV_CHECK(get_##name, name, id)
#define ZAV_ADDCNT(name, id, ...) ZAV_CHECK(get_##name, name, id)
#define ZAV_ENTRY(name, id, ...) ZAV_CHECK(name, name, id)
#define ZAV_LIST_ENTRY(name, id, ...) ZAV_CHECK(name, name, id)
#define ZAV_CUSTOM_ENTRY(name, id, ...) ZAV_CHECK(name, name, id)
#include "features/zav_adi_members.def"
#undef ZAV_SESSION
#undef ZAV_FEATURE
#undef ZAV_CLEAR
#undef ZAV_ACCESSOR
#undef ZAV_ADDCNT
#undef ZAV_ENTRY
#undef ZAV_LIST_ENTRY
#undef ZAV_CUSTOM_ENTRY
#define ZAV_EVENT(name, id, params) EXPECT_EQ(id, zav_adi_event_dispid::name) << #name;
#include "features/zav_adi_events.def"
#undef ZAV_EVENT
  EXPECT_TRUE(IsEqualGUID(vonaril::CLSID_Vonaril, ::CLSID_Vonaril));
  EXPECT_TRUE(IsEqualGUID(vonaril::IID_IZavAdi, ::IID_IZavAdi));
  EXPECT_TRUE(IsEqualGUID(vonaril::DIID__IZavAdiEvents, ::DIID__IZavAdiEvents));
}

}  // namespace
