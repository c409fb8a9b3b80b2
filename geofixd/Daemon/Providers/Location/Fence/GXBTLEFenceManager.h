// GXBTLEFenceManager: what other services ask of the beacon fence manager
// (beacon region monitoring), and GXBTLEBeaconProvider: of the Bluetooth LE
// beacon provider (ranging and advertising).
//
// Neither service exists on this system yet: their doSync does not run its
// block, as when a service cannot run on the device. The beacon subsystem
// fills this in.
//
//   GXBTLEFenceManager::doSync([&](GXBTLEFenceManagerConcrete* m) { if (m) regions = m->getMonitoredRegions(key); });
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "geofixd/Daemon/Providers/Location/Fence/GXBeaconRegion.h"

class GXBTLEFenceManagerConcrete {
 public:
  struct MonitoredRegion {
    std::string identifier;
    std::string onBehalfOf;
    int32_t definition = 0;
    std::string proximityUUID;
    uint16_t major = 0;
    uint16_t minor = 0;
    // Bit 0 notify on entry, 1 on exit, 2 entry state on display, 3 conservative entry.
    uint32_t options = 0;
  };
  virtual ~GXBTLEFenceManagerConcrete() = default;
  virtual std::vector<MonitoredRegion> getMonitoredRegions(const std::string& clientKey) = 0;
};

class GXBTLEFenceManager {
 public:
  using Block = std::function<void(GXBTLEFenceManagerConcrete*)>;
  static bool doSync(const Block& /*block*/) { return false; }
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
