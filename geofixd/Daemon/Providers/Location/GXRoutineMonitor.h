// GXRoutineMonitor: what the daemon's services ask of the routine (visit)
// monitor: visits and scenario triggers (above all "settled"), delivered to a
// delegate in the delegate's silo, and the routine daemon's places of
// interest and routine modes, answered in that silo too.
//
// The routine monitor service (GXRoutineMonitorAdapter, vended as
// "GXRoutineMonitor") runs only where the "Routine" location bundle is
// installed; elsewhere proxy() answers none and callers go without. A proxy
// is one client of the service: what it starts is stopped when the proxy
// goes. Replies and deliveries go to the silo given with setDelegate (none
// given: replies run in the service's silo); a fetch the routine daemon
// cannot answer replies with mode -1 or no places and an error text.
//
//   if (auto routine = GXRoutineMonitor::proxy()) {
//     routine->setDelegate(self, mySilo);
//     routine->startMonitoringScenarioTriggerOfType(GXRoutineMonitor::kScenarioTriggerTypeSettled, client);
//   }
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/routine/RoutineWire.h"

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
  using Visit = plat::routine::wire::Visit;
  using Place = plat::routine::wire::Place;
  // Mode: -1 unknown, 0 local, 1 tourist. The error is empty on success.
  using ModeReply = std::function<void(int32_t mode, const std::string& error)>;
  using PlacesReply = std::function<void(const std::vector<Place>& places, const std::string& error)>;

  class Delegate {
   public:
    virtual ~Delegate() = default;
    virtual void onScenarioTrigger(const ScenarioTrigger& trigger) = 0;
    virtual void onVisit(const Visit&) {}
  };

  virtual ~GXRoutineMonitor() = default;

  // A client of the vended service; none where it is not supported.
  static std::shared_ptr<GXRoutineMonitor> proxy();

  // Deliveries and replies go to `delegate` in `silo` while it lives.
  virtual void setDelegate(std::weak_ptr<Delegate> delegate, std::shared_ptr<GXSilo> silo) = 0;
  virtual void startMonitoringScenarioTriggerOfType(int32_t type, const std::string& client) = 0;
  virtual void stopMonitoringScenarioTriggerOfType(int32_t type, const std::string& client) = 0;
  virtual void startMonitoringVisits() = 0;
  virtual void stopMonitoringVisits() = 0;

  virtual void fetchRoutineModeFromLocation(double latitude, double longitude, ModeReply reply) = 0;
  virtual void fetchLocationsOfInterestWithinDistance(double distance, double latitude, double longitude,
                                                      PlacesReply reply) = 0;
  virtual void fetchLocationsOfInterestOfType(int32_t type, PlacesReply reply) = 0;
  virtual void fetchAllLocationsOfInterest(PlacesReply reply) = 0;
  virtual void fetchNextPredictedLocationsOfInterestFromLocation(double latitude, double longitude, double startDate,
                                                                 double timeInterval, PlacesReply reply) = 0;
  virtual void fetchPredictedLocationsOfInterestOnDate(double date, PlacesReply reply) = 0;
};
