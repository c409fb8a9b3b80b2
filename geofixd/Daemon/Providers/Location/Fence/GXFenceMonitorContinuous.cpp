#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitorContinuous.h"

#include <utility>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Shared/GXLogInterface.h"

GXFenceMonitorContinuous::GXFenceMonitorContinuous(std::shared_ptr<GXSilo> silo)
    : GXFenceMonitorNotifier("GXFenceMonitorContinuous", std::move(silo)) {}

bool GXFenceMonitorContinuous::startMonitoring(const GXFenceManager_Type::Fence& fence) {
  GXMutexGuard guard(fMutex);
  fFences.insert(fence);
  if (fFences.size() == 1) GXLOG("Generic", kGXLogStatus, "Have continuous monitor clients\n");
  return true;
}

bool GXFenceMonitorContinuous::stopMonitoring(const GXFenceManager_Type::Fence& fence) {
  GXMutexGuard guard(fMutex);
  fFences.erase(fence);
  if (fFences.empty()) GXLOG("Generic", kGXLogStatus, "No continuous monitor clients\n");
  return true;
}
