// GXRoutineMonitor: what the daemon's services ask of the routine (visit)
// monitor: scenario triggers, above all "settled", delivered to a delegate in
// the delegate's silo.
//
// The routine monitor service (GXRoutineMonitorAdapter, vended as
// "GXRoutineMonitor") runs only where the "Routine" location bundle is
// installed; elsewhere proxy() answers none and callers go without scenario
// triggers. A proxy is one client of the service: what it starts is stopped
// when the proxy goes.
//
//   if (auto routine = GXRoutineMonitor::proxy())
//     routine->startMonitoringScenarioTriggerOfType(GXRoutineMonitor::kScenarioTriggerTypeSettled, client);
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class GXSilo;

class GXRoutineMonitor {
 public:
  static constexpr const char* kServiceName = "GXRoutineMonitor";
  static constexpr int32_t kScenarioTriggerTypeSettled = 128;
  // The daemon's own routine client.
  static constexpr const char* kDaemonClientIdentifier = "com.zarvo.geofixd";

  struct ScenarioTrigger {
    int32_t type = 0;
    bool isSettled() const { return type == kScenarioTriggerTypeSettled; }
    std::string description() const { return "ScenarioTrigger, type, " + std::to_string(type); }
  };

  class Delegate {
   public:
    virtual ~Delegate() = default;
    virtual void onScenarioTrigger(const ScenarioTrigger& trigger) = 0;
  };

  virtual ~GXRoutineMonitor() = default;

  // A client of the vended service; none where it is not supported.
  static std::shared_ptr<GXRoutineMonitor> proxy();

  // Triggers go to `delegate` in `silo` while it lives.
  virtual void setDelegate(std::weak_ptr<Delegate> delegate, std::shared_ptr<GXSilo> silo) = 0;
  virtual void startMonitoringScenarioTriggerOfType(int32_t type, const std::string& client) = 0;
  virtual void stopMonitoringScenarioTriggerOfType(int32_t type, const std::string& client) = 0;
};
