// GXTilesManager: what the tiles manager receives from the rest of the
// daemon through its external hooks (GXTilesManagerExternal): the storefront
// change, the notifications it follows and the aged-tile cleanup. For now
// only these receiving operations and the manager's silo; the service itself
// (its tile sets, downloads and queries) implements them.
//
// Every operation runs in the manager's silo.
//
//   class MyManager : public GXTilesManager { ... };
//   auto external = GXTilesManagerExternal::create(manager, manager.getSilo());
#pragma once

#include <cstdint>
#include <memory>

#include "geofixd/Daemon/Core/GXClientManager_Type.h"
#include "geofixd/Shared/GXDaemonStatus_Type.h"
#include "geofixd/Daemon/Providers/Location/GXLocationProvider_Type.h"
#include "geofixd/Shared/GXDataProtectionManager.h"

class GXSilo;

class GXTilesManager {
 public:
  virtual ~GXTilesManager() = default;

  virtual std::shared_ptr<GXSilo> getSilo() const = 0;
  virtual void storeFrontDidChange() = 0;
  virtual void onClientNotification(int32_t notification, const GXClientManager_Type::NotificationData& data) = 0;
  virtual void onDataProtectionNotification(int32_t notification,
                                            const GXDataProtectionManager_Type::NotificationData& data) = 0;
  virtual void onStatusNotification(int32_t notification, const GXDaemonStatus_Type::NotificationData& data) = 0;
  virtual void onLocationNotification(int32_t notification, const GXLocationProvider_Type::NotificationData& data) = 0;
  virtual void onCleanupAgedTiles() = 0;
};
