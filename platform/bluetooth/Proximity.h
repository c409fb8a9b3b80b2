// plat::bluetooth proximity: the narrow face of the platform's Bluetooth LE
// proximity service, in three components: the service itself (reports the
// LE power state), the device scanner (reports advertising beacons that
// match a registration) and the zone tracker (reports entry into and exit
// from registered beacon zones, each named by its advertisement bytes).
//
// Each component is made with a delegate and a task queue; every callback
// runs as a task of that queue, and reaches the delegate only while both the
// delegate and the component live. A component reports its state once when
// made, then on every change.
//
// Values: power 1 on, 2 off; scanner and tracker 2 off, 3 on; other values
// mean not ready. Scan registrations are dictionaries { "kPebbletTypes":
// [type names] }; zone registrations { "ZTZonesArray": [data], "ZTZoneEntry":
// bool, "ZTZoneExit": bool }; zone releases { "ZTZonesArray": [data] }.
// Errors are values of kind Error.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/value/Value.h"

namespace plat::bluetooth {

inline constexpr int kProximityPowerOn = 1;
inline constexpr int kProximityPowerOff = 2;
inline constexpr int kProximityComponentOff = 2;
inline constexpr int kProximityComponentOn = 3;

class ProximityServiceDelegate {
 public:
  virtual ~ProximityServiceDelegate() = default;
  virtual void proximityDidUpdatePowerState(int state) = 0;
};

class DeviceScannerDelegate {
 public:
  virtual ~DeviceScannerDelegate() = default;
  virtual void deviceScannerDidUpdateState(int state) = 0;
  virtual void deviceScannerFoundDevice(const std::string& device, const ValueRef& data) = 0;
  virtual void deviceScannerDidFailToRegisterDevices(const ValueRef& devices, const ValueRef& error) = 0;
};

class ZoneTrackerDelegate {
 public:
  virtual ~ZoneTrackerDelegate() = default;
  virtual void zoneTrackerDidUpdateState(int state) = 0;
  virtual void zoneTrackerEnteredZone(const Value::Bytes& advertisement) = 0;
  virtual void zoneTrackerExitedZone(const Value::Bytes& advertisement) = 0;
  virtual void zoneTrackerDidFailToRegisterZones(const ValueRef& zones, const ValueRef& error) = 0;
};

// A made component; dropping the last reference ends its registrations.
class ProximityService {
 public:
  virtual ~ProximityService() = default;
};

class DeviceScanner {
 public:
  virtual ~DeviceScanner() = default;
  virtual int state() const = 0;
  virtual void registerForDevices(const ValueRef& matching) = 0;
  virtual void unregisterAllDeviceRegistrations() = 0;
};

class ZoneTracker {
 public:
  virtual ~ZoneTracker() = default;
  virtual int state() const = 0;
  virtual void registerForZoneChanges(const ValueRef& matching) = 0;
  virtual void unregisterForZoneChanges(const ValueRef& matching) = 0;
  virtual void unregisterAllZoneChanges() = 0;
};

class Proximity {
 public:
  using TaskQueue = std::function<void(std::function<void()>)>;
  virtual ~Proximity() = default;
  virtual std::shared_ptr<ProximityService> createService(std::weak_ptr<ProximityServiceDelegate> delegate,
                                                          TaskQueue queue) = 0;
  virtual std::shared_ptr<DeviceScanner> createDeviceScanner(std::weak_ptr<DeviceScannerDelegate> delegate,
                                                             TaskQueue queue) = 0;
  virtual std::shared_ptr<ZoneTracker> createZoneTracker(std::weak_ptr<ZoneTrackerDelegate> delegate,
                                                         TaskQueue queue) = 0;
};

}  // namespace plat::bluetooth
