// GXFenceMonitorCell: the cell fence monitor, the fence monitor's sub-monitor
// for location-area and cell monitoring. A notifier named
// "GXFenceMonitorCell", a member object of the fence monitor in its silo.
//
// Least form: it watches no cells, so neither test ever suffices and a
// started fence is only recorded; it publishes nothing but its availability
// (kNotificationMonitoringAvailable), when its owner reports it.
//
//   GXFenceMonitorCell cell(silo);
//   cell.reportMonitoringAvailable(true);   // clients hear 3 with available
#pragma once

#include <memory>
#include <set>

#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitorNotifier.h"

class GXFenceMonitorCell : public GXFenceMonitorNotifier {
 public:
  explicit GXFenceMonitorCell(std::shared_ptr<GXSilo> silo);

  bool lacMonitoringSufficient(const GXFenceManager_Type::Fence& fence, const GXTypeLocation& location) const;
  bool cellMonitoringSufficient(const GXFenceManager_Type::Fence& fence, const GXTypeLocation& location) const;
  void startMonitoring(const GXFenceManager_Type::Fence& fence);
  void stopMonitoring(const GXFenceManager_Type::Fence& fence);
  void handleMonitoringDataChanged(const GXFenceManager_Type::Fence& fence);

  // Publishes kNotificationMonitoringAvailable with `available`.
  void reportMonitoringAvailable(bool available);

  size_t monitoredFenceCount() const { return fFences.size(); }

 private:
  std::set<GXFenceManager_Type::Fence> fFences;
};
