// The registered identities of the phone-manager component: class, ProgIDs,
// type library, interfaces. Constants only; any thread.
#pragma once

#include "platform/com/guid.h"

namespace vonaril {

// Clients and registry entries refer to the component by these values, so changing one cuts off
// hosts already built or registered against it.
inline constexpr CLSID CLSID_Vonaril = {
    0x3E9D1B27, 0x5C40, 0x4F61, {0x8A, 0x2E, 0x7B, 0x0C, 0x91, 0xD4, 0xE3, 0x58}};
inline constexpr GUID LIBID_VONARILLib = {
    0x6B12E0F9, 0xA7D3, 0x4C85, {0x9E, 0x46, 0x13, 0xF8, 0xB2, 0x7A, 0x0C, 0x5D}};
// By COM's rules an interface ID stands for a fixed set of methods and their order; a changed
// layout needs a new ID.
inline constexpr IID IID_IZavAdi = {
    0xD45C8A03, 0x19E6, 0x47B2, {0xB0, 0xF7, 0x5A, 0x2E, 0x6C, 0x91, 0xD8, 0x43}};
inline constexpr IID DIID__IZavAdiEvents = {
    0x8F3A26D1, 0x0B7C, 0x4E59, {0xA1, 0xD4, 0xC6, 0x2E, 0x95, 0xB0, 0x7F, 0x18}};

inline constexpr const char* kClassDescription = "Vonaril Class";
inline constexpr const char* kProgId = "Vonaril.Vonaril.1";
inline constexpr const char* kVersionIndependentProgId = "Vonaril.Vonaril";
inline constexpr const char* kCoClassName = "Vonaril";
inline constexpr const char* kTypeLibName = "VONARILLib";
inline constexpr const char* kTypeLibHelp = "Vonaril 1.2 Type Library";
// Has to agree with kTypeLibMajor and kTypeLibMinor, 1 and 2 giving "1.2", and with the number
// inside kTypeLibHelp.
inline constexpr const char* kTypeLibVersion = "1.2";
inline constexpr WORD kTypeLibMajor = 1;
inline constexpr WORD kTypeLibMinor = 2;
inline constexpr LCID kTypeLibLcid = 1033;
// With this model COM creates the object in a single-threaded apartment.
inline constexpr const char* kThreadingModel = "Apartment";
inline constexpr const char* kModuleName = "Vonaril.DLL";
// Numbered separately from the type library's 1.2.
inline constexpr const char* kModuleVersion = "11.0.0.9";
inline constexpr const char* kModuleDescription = "Vonaril Module";

}  // namespace vonaril
