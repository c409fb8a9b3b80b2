// GXZPBridge: the daemon's end of the platform's Bluetooth LE proximity
// service (plat::bluetooth::Proximity) for the beacon provider. It reduces
// the proximity service's power state and the device scanner's and zone
// tracker's states to one state (0 not ready, 1 powered on, 2 powered off)
// with a change handler, turns each found beacon into a flat record with
// fixed keys, and keeps a transition handler for every tracked zone.
//
// Made by its owner with the owner's silo, whose queue the platform's
// callbacks run on; a recursive lock ("com.zarvo.location.zpbridge") guards
// every field. Handlers are called after the lock is released, from copies
// taken under it, so a handler may call back into the bridge; the one
// exception is registerForStateUpdates, which calls the new handler under
// the lock. A zone's transition handler is not called once the zone is
// stopped or given another handler, even by an earlier handler of the same
// transition. The tracker knows a zone by its advertisement bytes alone:
// stopping a zone releases them only when no other tracked zone carries
// them. Registration failures are not retried: they reach the update
// handler (scan) or the failed zones' transition handlers (state 0).
//
//   auto bridge = GXZPBridge::initWithQueue(silo);   // the Bluetooth service's stack
//   bridge->registerForStateUpdates([](int64_t state) { ... });
//   bridge->startScanForBeaconTypes(1, [](const plat::ValueRef& beacon, const plat::ValueRef& error) { ... });
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "geofixd/Daemon/CSI/BasicMutex.h"
#include "geofixd/Shared/GXZPZone.h"
#include "platform/bluetooth/Proximity.h"
#include "platform/value/Value.h"

class GXSilo;

class GXZPBridge : public plat::bluetooth::ProximityServiceDelegate,
                   public plat::bluetooth::DeviceScannerDelegate,
                   public plat::bluetooth::ZoneTrackerDelegate,
                   public std::enable_shared_from_this<GXZPBridge> {
 public:
  enum State : int64_t { kStateNotReady = 0, kStatePoweredOn = 1, kStatePoweredOff = 2 };
  // Transition states: 1 entered, 2 exited, 0 with an error when registration failed.
  enum Transition : int64_t { kTransitionFailed = 0, kTransitionEntered = 1, kTransitionExited = 2 };

  using StateHandler = std::function<void(int64_t state)>;
  // (beacon record or null, error or null)
  using UpdateHandler = std::function<void(const plat::ValueRef& beacon, const plat::ValueRef& error)>;
  // (zone, state, error or null)
  using TransitionHandler = std::function<void(const GXZPZoneRef& zone, int64_t state, const plat::ValueRef& error)>;

  // Callbacks run as tasks of `silo`. Without `proximity` the vended
  // Bluetooth service's stack gives it (none: the bridge stays not ready).
  static std::shared_ptr<GXZPBridge> initWithQueue(std::shared_ptr<GXSilo> silo,
                                                   std::shared_ptr<plat::bluetooth::Proximity> proximity = nullptr);
  ~GXZPBridge() override;
  GXZPBridge(const GXZPBridge&) = delete;
  GXZPBridge& operator=(const GXZPBridge&) = delete;

  void registerForStateUpdates(StateHandler handler);
  void unregisterForStateUpdates();
  void startScanForBeaconTypes(int64_t types, UpdateHandler handler);
  void stopScan();
  bool startTrackingZone(const GXZPZoneRef& zone, int64_t states, TransitionHandler handler);
  void stopTrackingZone(const GXZPZoneRef& zone);
  void stopTrackingZones();
  void updateState();

  int64_t state();
  int32_t zpPowerState();
  StateHandler stateHandler();
  void setStateHandler(StateHandler handler);
  UpdateHandler updateHandler();
  void setUpdateHandler(UpdateHandler handler);

  // ---- the platform's callbacks ----
  void proximityDidUpdatePowerState(int state) override;
  void deviceScannerDidUpdateState(int state) override;
  void deviceScannerFoundDevice(const std::string& device, const plat::ValueRef& data) override;
  void deviceScannerDidFailToRegisterDevices(const plat::ValueRef& devices, const plat::ValueRef& error) override;
  void zoneTrackerDidUpdateState(int state) override;
  void zoneTrackerEnteredZone(const plat::Value::Bytes& advertisement) override;
  void zoneTrackerExitedZone(const plat::Value::Bytes& advertisement) override;
  void zoneTrackerDidFailToRegisterZones(const plat::ValueRef& zones, const plat::ValueRef& error) override;

  void _didTransitionZoneWithData(const plat::Value::Bytes& advertisement, int64_t state);

  // The beacon record of a device's data dictionary, discovered at `now`
  // (reference time).
  static plat::ValueRef beaconRecord(const plat::ValueRef& data, double now);
  // A property-list-like text of a value for the log.
  static std::string describe(const plat::ValueRef& value);

 private:
  GXZPBridge();

  // The handler is shared so that a dispatch working from a copy of the map
  // can tell whether the zone still holds that very handler.
  using HandlerRef = std::shared_ptr<const TransitionHandler>;
  using ZoneEntry = std::pair<GXZPZoneRef, HandlerRef>;

  // Calls the handler of each zone of the copy that carries `advertisement`
  // while the zone is still tracked with that handler.
  void callZoneHandlers(const std::map<std::string, ZoneEntry>& zones, const plat::Value::Bytes& advertisement,
                        int64_t state, const plat::ValueRef& error);

  BasicMutex fInstanceLock;
  std::shared_ptr<plat::bluetooth::ProximityService> fProximity;
  int64_t fState = kStateNotReady;
  std::shared_ptr<plat::bluetooth::DeviceScanner> fScanner;
  std::shared_ptr<plat::bluetooth::ZoneTracker> fTracker;
  std::map<std::string, ZoneEntry> fZonesAndHandlers;  // by identifier
  int32_t fZpPowerState = 0;
  StateHandler fStateHandler;
  UpdateHandler fUpdateHandler;
};
