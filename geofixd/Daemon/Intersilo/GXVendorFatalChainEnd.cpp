/*
 * Logs, flushes and ends the process, after an assertion on internal builds.
 */
#include "geofixd/Daemon/Intersilo/GXVendorFatalChainEnd.h"

#include <cstdlib>

#include "geofixd/Daemon/Intersilo/GXIntersiloAssert.h"
#include "geofixd/Shared/GXPlatformInfo.h"

void GXVendorFatalChainEnd::becameFatallyBlockedStep(GXIntersiloServiceClass::ServiceList& rest) {
  if (GXPlatformInfo::instance().isInternalBuild()) {
    GXASSERT_AT(false, rest.empty() ? 98 : 97);
  }
  GXLOG("Generic", kGXLogError, "Heartbeat: blocked silos; exiting with status %d\n", kExitStatus);
  // Flushed by hand because _Exit runs no exit handlers or destructors.
  GXLogFlush();
  std::_Exit(kExitStatus);
}
