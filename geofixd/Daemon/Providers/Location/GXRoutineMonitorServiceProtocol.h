// GXRoutineMonitorServiceProtocol: the vended face of the routine monitor
// ("GXRoutineMonitor"), and the client record its callers hand it. Every
// operation is asynchronous; replies are queued to the client's silo (to the
// service's own when the client names none); deliveries go to the client's
// delegate while it lives. GXRoutineMonitor::proxy()
// wraps these calls for one client; the service is GXRoutineMonitorAdapter.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "geofixd/Daemon/Intersilo/GXIntersiloClientProtocol.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceProtocol.h"
#include "geofixd/Daemon/Providers/Location/GXRoutineMonitor.h"

class GXRoutineMonitorAdapter;

// One client of the service: its delegate and the silo it is called in.
struct GXRoutineMonitorClient {
  std::weak_ptr<GXRoutineMonitor::Delegate> delegate;
  std::shared_ptr<GXSilo> silo;
};

class GXRoutineMonitorServiceProtocol : public virtual GXIntersiloServiceProtocol {
 public:
  using Block = std::function<void(GXRoutineMonitorAdapter*)>;
  using Client = std::shared_ptr<GXRoutineMonitorClient>;
  virtual void doAsync(Block block) = 0;
  virtual void doAsyncWithReply(Block block, std::function<void()> reply) = 0;
  virtual bool syncgetDoSync(Block block) = 0;
  virtual void startMonitoringScenarioTriggerOfType(int32_t type, Client client) = 0;
  virtual void stopMonitoringScenarioTriggerOfType(int32_t type, Client client) = 0;
  virtual void startMonitoringVisitsForClient(Client client) = 0;
  virtual void stopMonitoringVisitsForClient(Client client) = 0;
  virtual void fetchRoutineModeFromLocation(double latitude, double longitude, Client client,
                                            GXRoutineMonitor::ModeReply reply) = 0;
  virtual void fetchLocationsOfInterestWithinDistance(double distance, double latitude, double longitude,
                                                      Client client, GXRoutineMonitor::PlacesReply reply) = 0;
  virtual void fetchLocationsOfInterestOfType(int32_t type, Client client, GXRoutineMonitor::PlacesReply reply) = 0;
  virtual void fetchAllLocationsOfInterest(Client client, GXRoutineMonitor::PlacesReply reply) = 0;
  virtual void fetchNextPredictedLocationsOfInterestFromLocation(double latitude, double longitude, double startDate,
                                                                 double timeInterval, Client client,
                                                                 GXRoutineMonitor::PlacesReply reply) = 0;
  virtual void fetchPredictedLocationsOfInterestOnDate(double date, Client client,
                                                       GXRoutineMonitor::PlacesReply reply) = 0;

  static const GXIntersiloProtocol& protocol();
};

class GXRoutineMonitorClientProtocol : public virtual GXIntersiloClientProtocol {
 public:
  static const GXIntersiloProtocol& protocol();
};
