#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitorAdapter.h"

#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitor.h"

std::shared_ptr<GXFenceMonitorAdapter> GXFenceMonitorAdapter::initWithFenceMonitor(GXFenceMonitor* monitor) {
  if (!monitor) return nullptr;
  auto adapter = std::make_shared<GXFenceMonitorAdapter>();
  adapter->fFenceMonitor = monitor;
  adapter->fValid = true;
  return adapter;
}

void GXFenceMonitorAdapter::onScenarioTrigger(const GXRoutineMonitor::ScenarioTrigger& trigger) {
  if (fValid && fFenceMonitor) fFenceMonitor->onScenarioTrigger(trigger);
}
