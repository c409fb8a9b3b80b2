#include "geofixd/Daemon/Core/GXDaemonPrivateMode.h"

#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Providers/Location/Harvester/GXLocationHarvester.h"
#include "geofixd/Daemon/Providers/Location/Network/GXNetworkLocationProvider.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"

void GXDaemonPrivateMode::apply(bool mode) {
  // Never starts the provider (start-up order is the core's); one started
  // later reads the cached mode itself.
  if (GXServiceVendor::isServiceRunning(GXNetworkLocationProvider::kServiceName)) {
    GXNetworkLocationProvider::doSync([mode](GXNetworkLocationProvider* provider) {
      if (provider) provider->setPrivateMode(mode);
    });
  }
  GXLocationHarvester::sendPrivateMode(mode);
}

void GXDaemonPrivateMode::applyCached() {
  bool mode = false;
  if (GXDaemonCache::instance()->get("PrivateMode", mode, -1)) apply(mode);
}
