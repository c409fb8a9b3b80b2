// GXRoutineMonitor: what the daemon's services ask of the routine (visit)
// monitor: scenario triggers, above all "settled", delivered to a delegate in
// the delegate's silo.
//
// Least interface: no routine service runs on this platform, so none is
// vended and proxy() answers none; callers then go without scenario
// triggers. The auxiliary providers' issue fills it in.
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

  // The vended service's proxy; none on this platform.
  static std::shared_ptr<GXRoutineMonitor> proxy() { return nullptr; }

  // Triggers go to `delegate` in `silo` while it lives.
  virtual void setDelegate(std::weak_ptr<Delegate> delegate, std::shared_ptr<GXSilo> silo) = 0;
  virtual void startMonitoringScenarioTriggerOfType(int32_t type, const std::string& client) = 0;
  virtual void stopMonitoringScenarioTriggerOfType(int32_t type, const std::string& client) = 0;
};
