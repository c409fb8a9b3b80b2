// GXBTLEFenceManager: what other services ask of the beacon fence manager
// (beacon region monitoring), and GXBTLEBeaconProvider: of the Bluetooth LE
// beacon provider (ranging and advertising).
//
// Neither service exists on this system yet: their doSync does not run its
// block, as when a service cannot run on the device, and nothing is vended
// under "GXBTLEFenceManager", so doAsync drops its block. The beacon
// subsystem fills this in (its adapter answers GXBTLEFenceManagerProtocol).
//
//   GXBTLEFenceManager::doSync([&](GXBTLEFenceManagerConcrete* m) { if (m) regions = m->getMonitoredRegions(key); });
//   GXBTLEFenceManager::doAsync([region](GXBTLEFenceManagerConcrete* m) { if (m) m->addMonitoredRegion(region); });
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXIntersiloServiceProtocol.h"
#include "geofixd/Daemon/Providers/Location/Fence/GXBTLEBeaconRegion_Type.h"
#include "geofixd/Daemon/Providers/Location/Fence/GXBeaconRegion.h"

class GXIntersiloProtocol;

class GXBTLEFenceManagerConcrete {
 public:
  // Option bits 1 notify on entry, 2 on exit, 4 entry state on display, 8 conservative entry.
  using MonitoredRegion = GXBTLEBeaconRegion_Type::MonitoredRegion;
  virtual ~GXBTLEFenceManagerConcrete() = default;
  virtual std::vector<MonitoredRegion> getMonitoredRegions(const std::string& clientKey) = 0;
  // Results and failures reach the client through the manager's notifications.
  virtual void addMonitoredRegion(const MonitoredRegion& region) = 0;
  virtual void removeMonitoredRegion(const MonitoredRegion& region) = 0;
  virtual void requestRegionState(const MonitoredRegion& region) = 0;
};

class GXBTLEFenceManager {
 public:
  using Block = std::function<void(GXBTLEFenceManagerConcrete*)>;
  static bool doSync(const Block& /*block*/) { return false; }
  // Runs `block` in the manager's silo later; false (dropped) when the
  // manager is not vended.
  static bool doAsync(Block block);
};

// The inbound protocol of the beacon fence manager's adapter.
class GXBTLEFenceManagerProtocol : public virtual GXIntersiloServiceProtocol {
 public:
  virtual void doAsync(GXBTLEFenceManager::Block block) = 0;
  static const GXIntersiloProtocol& protocol();
};

class GXBTLEBeaconProviderConcrete {
 public:
  virtual ~GXBTLEBeaconProviderConcrete() = default;
  // Advertises this device as the region (none: stops); true when done.
  virtual bool advertiseSelfAsBeacon(const std::optional<GXBeaconRegion>& region, int32_t power) = 0;
};

class GXBTLEBeaconProvider {
 public:
  using Block = std::function<void(GXBTLEBeaconProviderConcrete*)>;
  static bool doSync(const Block& /*block*/) { return false; }
};
