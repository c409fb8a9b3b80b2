// GXFenceMonitorAdapter: the fence monitor's delegate at the routine monitor.
// It forwards scenario triggers to the monitor only while `valid`; the
// monitor clears it before it goes, so a late trigger reaches nobody.
// Used in the monitor's silo only.
#pragma once

#include <memory>

#include "geofixd/Daemon/Providers/Location/GXRoutineMonitor.h"

class GXFenceMonitor;

class GXFenceMonitorAdapter : public GXRoutineMonitor::Delegate {
 public:
  // None without a monitor.
  static std::shared_ptr<GXFenceMonitorAdapter> initWithFenceMonitor(GXFenceMonitor* monitor);

  void onScenarioTrigger(const GXRoutineMonitor::ScenarioTrigger& trigger) override;

  bool valid() const { return fValid; }
  void setValid(bool valid) { fValid = valid; }
  GXFenceMonitor* fenceMonitor() const { return fFenceMonitor; }
  void setFenceMonitor(GXFenceMonitor* monitor) { fFenceMonitor = monitor; }

 private:
  GXFenceMonitor* fFenceMonitor = nullptr;  // not owned
  bool fValid = false;
};
