#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitorWifi.h"

#include <utility>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"

GXFenceMonitorWifi::GXFenceMonitorWifi(std::shared_ptr<GXSilo> silo)
    : GXFenceMonitorNotifier("GXFenceMonitorWifi", std::move(silo)) {}

bool GXFenceMonitorWifi::wifiMonitoringSufficient(const GXFenceManager_Type::Fence&, const GXTypeLocation&) const {
  return true;
}

void GXFenceMonitorWifi::startMonitoring(const GXFenceManager_Type::Fence& fence, bool outside) {
  GXMutexGuard guard(fMutex);
  fFences[fence] = outside;
}

void GXFenceMonitorWifi::stopMonitoring(const GXFenceManager_Type::Fence& fence) {
  GXMutexGuard guard(fMutex);
  fFences.erase(fence);
}

void GXFenceMonitorWifi::handleMonitoringDataChanged(const GXFenceManager_Type::Fence&) {}

bool GXFenceMonitorWifi::recalculateIfNeeded() { return false; }

bool GXFenceMonitorWifi::needsTracking() const { return false; }

uint32_t GXFenceMonitorWifi::getRecentEvents(double, double) const { return 0; }

void GXFenceMonitorWifi::setAirplaneMode(bool on) { fIsAirplaneMode = on; }

void GXFenceMonitorWifi::reportMonitoringAvailable(bool available) {
  GXMutexGuard guard(fMutex);
  GXFenceMonitor_Type::NotificationData data;
  data.available = available;
  notifyClientsWithData(GXFenceMonitor_Type::kNotificationMonitoringAvailable, data, false, -1, false);
}
