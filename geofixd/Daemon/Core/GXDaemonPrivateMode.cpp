#include "geofixd/Daemon/Core/GXDaemonPrivateMode.h"

#include <atomic>

#include "geofixd/Daemon/Providers/Location/Harvester/GXLocationHarvester.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"

namespace {
std::atomic<GXDaemonPrivateMode::Sink> gNetworkLocationSink{nullptr};
}

void GXDaemonPrivateMode::setNetworkLocationSink(Sink sink) { gNetworkLocationSink = sink; }

void GXDaemonPrivateMode::apply(bool mode) {
  if (Sink sink = gNetworkLocationSink.load()) sink(mode);
  GXLocationHarvester::sendPrivateMode(mode);
}

void GXDaemonPrivateMode::applyCached() {
  bool mode = false;
  if (GXDaemonCache::instance()->get("PrivateMode", mode, -1)) apply(mode);
}
