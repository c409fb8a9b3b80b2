// For fuzz targets whose inputs reach services the daemon vends: the
// daemon's service classes, on a temporary root of the process's own
// (plat::testing::useProcessPlatformRoot), set up once per process and
// removed at exit.
//
//   GXFuzzUseDaemonServices("gx_port_server_fuzz.");
#pragma once

#include "geofixd/Daemon/Core/GXDaemonServices.h"
#include "platform/testing/ProcessPlatformRoot.h"

inline void GXFuzzUseDaemonServices(const char* rootPrefix) {
  static const bool registered = [rootPrefix] {
    plat::testing::useProcessPlatformRoot(rootPrefix);
    GXDaemonServices::registerClasses();
    return true;
  }();
  (void)registered;
}
