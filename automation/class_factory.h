// The class object of CZavAdi and the registration of the component.
//
// The class factory is a static object: AddRef/Release do not count, the
// module's lock count comes from LockServer and from the live objects (see
// plat::com::ModuleLock). Thread-safe.
#pragma once

#include "platform/com/class_registry.h"
#include "platform/com/unknown.h"

namespace vonaril {

IClassFactory* ZavAdiClassFactory();

// What registration writes: the class keys with modulePath as
// InprocServer32, and the type library pointing at the same module.
plat::com::ClassRegistration ZavAdiClassRegistration(const std::string& modulePath);
plat::com::TypeLibRegistration ZavAdiTypeLibRegistration(const std::string& modulePath);

// The four entry points, for the module's exports and for in-process tests.
HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
HRESULT CanUnloadNow();
HRESULT RegisterServer(const std::string& modulePath);
HRESULT UnregisterServer(const std::string& modulePath);

}  // namespace vonaril
