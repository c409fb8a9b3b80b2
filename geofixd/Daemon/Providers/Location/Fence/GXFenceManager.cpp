#include "geofixd/Daemon/Providers/Location/Fence/GXFenceManager.h"

#include "geofixd/Daemon/Intersilo/GXIntersiloProtocol.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"

namespace {
constexpr const char* kServiceName = "GXFenceManager";
constexpr const char* kClassName = "GXFenceManagerAdapter";
}  // namespace

bool GXFenceManager::isSupported() {
  const GXIntersiloServiceClass* cls = GXIntersiloServiceClass::classNamed(kClassName);
  return cls && cls->isSupported && cls->isSupported();
}

bool GXFenceManager::doAsync(Block block) {
  // Without its class the vendor knows no such service (looking up an
  // unknown name is a programming error there).
  if (!isSupported()) return false;
  std::shared_ptr<GXIntersiloProxy> proxy = GXServiceVendor::proxyForService(kServiceName);
  if (!proxy) return false;
  proxy->async(&GXFenceManagerProtocol::doAsync, std::move(block));
  return true;
}

GXFenceManager_Type::Fence GXFenceManager::fenceRecord(const Fence& region) {
  GXFenceManager_Type::Fence fence(region.clientKey, region.identifier, region.latitude, region.longitude,
                                   region.radius, region.desiredAccuracy);
  fence.onBehalfBundleId = region.onBehalfOf;
  fence.referenceFrame = region.referenceFrame;
  fence.monitorFlags = region.options & (GXFenceManager_Type::kMonitorFlagNotifyOnEntry |
                                         GXFenceManager_Type::kMonitorFlagNotifyOnExit |
                                         GXFenceManager_Type::kMonitorFlagConservativeEntry);
  return fence;
}

const GXIntersiloProtocol& GXFenceManagerProtocol::protocol() {
  static const GXIntersiloProtocol& p =
      *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXFenceManagerProtocol")
                                   .adopts(GXIntersiloServiceProtocol::protocol())
                                   .GX_INTERSILO_OP(GXFenceManagerProtocol, doAsync)
                                   .build());
  return p;
}
