// What drovelhost needs of the system to load the library and to serve its
// window, one file per system (drovel_module.cc, drovel_module_win.cc).
//
// LoadDrovel loads the library by name: on Linux "Drovel.dll" stands for
// libDrovel.so in the same folder (plat::com::ResolveModulePath); on Windows
// the name goes to LoadLibraryA as it is. Null with the loader's text in
// *error. FindDrovelExport looks an export up by name; UnloadDrovel unloads.
//
// HandleOtherMessage is given every message of the host's window that is no
// notice: true when the system took it (Windows hands it to the window's
// procedure), false when the host prints it.
#pragma once

#include <string>

#include "platform/ui/window.h"

namespace drovelhost {

void* LoadDrovel(const std::string& moduleName, std::string* error);
void* FindDrovelExport(void* module, const char* name);
void UnloadDrovel(void* module);

bool HandleOtherMessage(const plat::ui::MSG& m);

}  // namespace drovelhost
