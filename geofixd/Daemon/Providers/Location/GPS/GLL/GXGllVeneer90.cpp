/*
 * Builds the one concrete veneer and publishes it with a release store, so a thread that acquires
 * the pointer sees a finished object.
 */
#include "geofixd/Daemon/Providers/Location/GPS/GLL/GXGllVeneer90.h"

#include "geofixd/Shared/GXLogInterface.h"

GXGllVeneer90::GXGllVeneer90() : GXGllVeneer("libgll.dylib") {}

GXGllVeneer90::~GXGllVeneer90() = default;

GXGllVeneer* GXGllVeneer90::create() {
  GXLOG("Generic", kGXLogStatus, "creating new 90 instance\n");
  GXGllVeneer* veneer = new GXGllVeneer90();
  sInstance.store(veneer, std::memory_order_release);
  return veneer;
}
