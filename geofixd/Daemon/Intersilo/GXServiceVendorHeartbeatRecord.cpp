/*
 * Takes the watched silo from the service's class and stops on a missing service, class or silo
 * accessor; the weak reference means watching never keeps a retired service alive.
 */
#include "geofixd/Daemon/Intersilo/GXServiceVendorHeartbeatRecord.h"

#include "geofixd/Daemon/Intersilo/GXIntersiloAssert.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceProtocol.h"

GXServiceVendorHeartbeatRecord::GXServiceVendorHeartbeatRecord(
    const std::shared_ptr<GXIntersiloServiceProtocol>& service)
    : service_(service) {
  GXASSERT_AT(service != nullptr, 57);
  const GXIntersiloServiceClass* cls = service->serviceClass();
  GXASSERT(cls != nullptr && cls->getSilo != nullptr);
  silo_ = cls->getSilo();
}
