/*
 * Pins nothing and never reports an exit, so unloading may wait for threads.
 */
#include "capclient/module_life.h"

namespace drovel {

void PinModuleForSessions() {}
bool ProcessIsExiting() { return false; }

}  // namespace drovel
