#include "geofixd/Daemon/Core/GXDaemonPrivateMode.h"

#include "geofixd/Daemon/Providers/Location/Harvester/GXLocationHarvester.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"

void GXDaemonPrivateMode::apply(bool mode) {
  // The network location provider takes the mode here too once it is vended.
  GXLocationHarvester::sendPrivateMode(mode);
}

void GXDaemonPrivateMode::applyCached() {
  bool mode = false;
  if (GXDaemonCache::instance()->get("PrivateMode", mode, -1)) apply(mode);
}
