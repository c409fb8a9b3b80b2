/*
 * Turns calls on the client-side monitor into asynchronous messages to the vended service, each
 * carrying the client object under which the service knows this caller. The handle remembers which
 * trigger types and whether visits are running, so it can drop repeated starts, carry them over to
 * a new delegate and stop them on destruction. Fetches leave no state here: the reply travels with
 * the client, whose silo decides where it runs.
 */
#include "geofixd/Daemon/Providers/Location/GXRoutineMonitor.h"

#include <set>
#include <utility>

#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Providers/Location/GXRoutineMonitorServiceProtocol.h"

namespace {

using P = GXRoutineMonitorServiceProtocol;

// A proxy: one client of the vended service.
class GXRoutineMonitorHandle : public GXRoutineMonitor {
 public:
  explicit GXRoutineMonitorHandle(std::shared_ptr<GXIntersiloProxy> proxy)
      : fProxy(std::move(proxy)), fClient(std::make_shared<GXRoutineMonitorClient>()) {}
  ~GXRoutineMonitorHandle() override {
    // The service holds a client until it is stopped or the service ends, so whatever still runs
    // has to be withdrawn here.
    for (int32_t type : fStarted) fProxy->async(&P::stopMonitoringScenarioTriggerOfType, type, fClient);
    if (fVisits) fProxy->async(&P::stopMonitoringVisitsForClient, fClient);
  }
  void setDelegate(std::weak_ptr<Delegate> delegate, std::shared_ptr<GXSilo> silo) override {
    // Read in the service's silo: what is running moves to the new client.
    auto client = std::make_shared<GXRoutineMonitorClient>();
    // A new object is filled before it is posted and left alone afterwards, so the service's silo
    // does not read fields that are being written here.
    client->delegate = std::move(delegate);
    client->silo = std::move(silo);
    // The service keys clients by address, so the old one must be withdrawn before fClient is
    // replaced. With type 128 and visits running, the messages are stop 128 and stop visits for
    // the old client, then start 128 and start visits for the new.
    for (int32_t type : fStarted) fProxy->async(&P::stopMonitoringScenarioTriggerOfType, type, fClient);
    if (fVisits) fProxy->async(&P::stopMonitoringVisitsForClient, fClient);
    fClient = client;
    for (int32_t type : fStarted) fProxy->async(&P::startMonitoringScenarioTriggerOfType, type, fClient);
    if (fVisits) fProxy->async(&P::startMonitoringVisitsForClient, fClient);
  }
  void startMonitoringScenarioTriggerOfType(int32_t type, const std::string&) override {
    // Starts are not counted: two starts of type 128 send one message, and a single stop ends it.
    if (!fStarted.insert(type).second) return;
    fProxy->async(&P::startMonitoringScenarioTriggerOfType, type, fClient);
  }
  void stopMonitoringScenarioTriggerOfType(int32_t type, const std::string&) override {
    // Sent even for a type that was not started, unlike stopMonitoringVisits, which returns early.
    fStarted.erase(type);
    fProxy->async(&P::stopMonitoringScenarioTriggerOfType, type, fClient);
  }
  void startMonitoringVisits() override {
    if (fVisits) return;
    fVisits = true;
    fProxy->async(&P::startMonitoringVisitsForClient, fClient);
  }
  void stopMonitoringVisits() override {
    if (!fVisits) return;
    fVisits = false;
    fProxy->async(&P::stopMonitoringVisitsForClient, fClient);
  }
  void fetchRoutineModeFromLocation(double latitude, double longitude, ModeReply reply) override {
    fProxy->async(&P::fetchRoutineModeFromLocation, latitude, longitude, fClient, std::move(reply));
  }
  void fetchLocationsOfInterestWithinDistance(double distance, double latitude, double longitude,
                                              PlacesReply reply) override {
    fProxy->async(&P::fetchLocationsOfInterestWithinDistance, distance, latitude, longitude, fClient,
                  std::move(reply));
  }
  void fetchLocationsOfInterestOfType(int32_t type, PlacesReply reply) override {
    fProxy->async(&P::fetchLocationsOfInterestOfType, type, fClient, std::move(reply));
  }
  void fetchAllLocationsOfInterest(PlacesReply reply) override {
    fProxy->async(&P::fetchAllLocationsOfInterest, fClient, std::move(reply));
  }
  void fetchNextPredictedLocationsOfInterestFromLocation(double latitude, double longitude, double startDate,
                                                         double timeInterval, PlacesReply reply) override {
    fProxy->async(&P::fetchNextPredictedLocationsOfInterestFromLocation, latitude, longitude, startDate, timeInterval,
                  fClient, std::move(reply));
  }
  void fetchPredictedLocationsOfInterestOnDate(double date, PlacesReply reply) override {
    fProxy->async(&P::fetchPredictedLocationsOfInterestOnDate, date, fClient, std::move(reply));
  }

 private:
  std::shared_ptr<GXIntersiloProxy> fProxy;
  std::shared_ptr<GXRoutineMonitorClient> fClient;
  // No lock guards this or fVisits, so calls on one handle must not overlap.
  std::set<int32_t> fStarted;
  bool fVisits = false;
};

}  // namespace

std::shared_ptr<GXRoutineMonitor> GXRoutineMonitor::proxy() {
  if (!GXServiceVendor::isServiceEnabled(kServiceName)) return nullptr;
  std::shared_ptr<GXIntersiloProxy> proxy = GXServiceVendor::proxyForService(kServiceName);
  if (!proxy) return nullptr;
  return std::make_shared<GXRoutineMonitorHandle>(std::move(proxy));
}
