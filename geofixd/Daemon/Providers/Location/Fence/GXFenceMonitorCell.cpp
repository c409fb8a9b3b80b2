#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitorCell.h"

#include <utility>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"

GXFenceMonitorCell::GXFenceMonitorCell(std::shared_ptr<GXSilo> silo)
    : GXFenceMonitorNotifier("GXFenceMonitorCell", std::move(silo)) {}

bool GXFenceMonitorCell::lacMonitoringSufficient(const GXFenceManager_Type::Fence&, const GXTypeLocation&) const {
  return false;
}

bool GXFenceMonitorCell::cellMonitoringSufficient(const GXFenceManager_Type::Fence&, const GXTypeLocation&) const {
  return false;
}

void GXFenceMonitorCell::startMonitoring(const GXFenceManager_Type::Fence& fence) {
  GXMutexGuard guard(fMutex);
  fFences.insert(fence);
}

void GXFenceMonitorCell::stopMonitoring(const GXFenceManager_Type::Fence& fence) {
  GXMutexGuard guard(fMutex);
  fFences.erase(fence);
}

void GXFenceMonitorCell::handleMonitoringDataChanged(const GXFenceManager_Type::Fence&) {}

void GXFenceMonitorCell::reportMonitoringAvailable(bool available) {
  GXMutexGuard guard(fMutex);
  GXFenceMonitor_Type::NotificationData data;
  data.available = available;
  notifyClientsWithData(GXFenceMonitor_Type::kNotificationMonitoringAvailable, data, false, -1, false);
}
