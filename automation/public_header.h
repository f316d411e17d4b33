// The C++ header that host programs compile against: IZavAdi and
// _IZavAdiEvents with their dispatch IDs, and the class and interface IDs,
// written from the compiled-in type library (the same member tables that the
// component's own vtable and IDispatch come from), so it is never written
// twice. The declarations are in the global namespace, as an interface
// compiler writes them, and need only the runtime's public headers.
//
// Record arrays of the list callback entries (internal to the component's
// workers) are declared `const void*`: the same slot, never called by a host.
#pragma once

#include <string>

namespace vonaril {

std::string PublicInterfaceHeader();

// The typed sink base of _IZavAdiEvents and its RAII connection
// (vonaril/zav_adi_sink.h), from the same event table.
std::string PublicSinkHeader();

}  // namespace vonaril
