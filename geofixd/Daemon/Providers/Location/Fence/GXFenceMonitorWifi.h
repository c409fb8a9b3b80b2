// GXFenceMonitorWifi: the Wi-Fi fence monitor, the fence monitor's
// sub-monitor that watches fine fences through Wi-Fi. A notifier named
// "GXFenceMonitorWifi", a member object of the fence monitor in its silo.
//
// Least form: Wi-Fi monitoring suffices for any fence it is asked about (the
// decision's ladder ends with it), but it watches no access points: it needs
// no tracking, recalculates nothing, adds no recent events, and publishes
// nothing but its availability (kNotificationMonitoringAvailable) when its
// owner reports it.
//
//   GXFenceMonitorWifi wifi(silo);
//   wifi.startMonitoring(fence, true);
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitorNotifier.h"

class GXFenceMonitorWifi : public GXFenceMonitorNotifier {
 public:
  explicit GXFenceMonitorWifi(std::shared_ptr<GXSilo> silo);

  bool wifiMonitoringSufficient(const GXFenceManager_Type::Fence& fence, const GXTypeLocation& location) const;
  // `outside`: the fence is to be watched for an entry.
  void startMonitoring(const GXFenceManager_Type::Fence& fence, bool outside);
  void stopMonitoring(const GXFenceManager_Type::Fence& fence);
  void handleMonitoringDataChanged(const GXFenceManager_Type::Fence& fence);
  // Whether anything was recalculated.
  bool recalculateIfNeeded();
  bool needsTracking() const;
  // The Wi-Fi events (bits 2, 3, 4, 7, 8) within `window` seconds of `now`.
  uint32_t getRecentEvents(double now, double window) const;
  void setAirplaneMode(bool on);

  // Publishes kNotificationMonitoringAvailable with `available`.
  void reportMonitoringAvailable(bool available);

  size_t monitoredFenceCount() const { return fFences.size(); }

 private:
  std::map<GXFenceManager_Type::Fence, bool> fFences;  // fence -> watched for an entry
  bool fIsAirplaneMode = false;
};
