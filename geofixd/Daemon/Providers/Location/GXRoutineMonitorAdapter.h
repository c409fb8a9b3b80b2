// GXRoutineMonitorAdapter: the routine monitor service, vended as
// "GXRoutineMonitor" in the silo "GXRoutineMonitorSilo", supported where the
// "Routine" location bundle is installed under the root. It links the daemon
// with the routine daemon habitd, both ways:
//
// - Towards habitd: while the "Routine" system service is authorized (or, in
//   diminished mode, while visit clients exist although it is not), it
//   queues the locations the daemon computes (bystander fixes and Wi-Fi
//   batches; at most 625, the oldest dropped) and hands them over as
//   "didUpdateLocations:" on the connection habitd opens to the listener
//   "com.zarvo.geofixd.routine" (peers need the boolean entitlement
//   "com.zarvo.geofixd.routine" = true), at once while habitd asked for
//   them ("startUpdatingLocation" .. "stopUpdatingLocation"). While locations
//   wait and habitd is not connected, habitd is launched through the
//   application lifecycle manager every 300 s. A delivery that fails puts the
//   locations back; the queue is flushed when authorization ends and on a
//   client manager reset.
// - From habitd, through plat::routine::RoutineClient: visits and scenario
//   triggers for its clients (the first client starts the monitoring, the
//   last to go stops it) and the six fetches. Without the routine service
//   client (no bundle when the service began) a fetch replies at once:
//   mode -1, or no places, and no error.
// - While visit clients exist and Wi-Fi is on, the wake timer "VisitMonitor"
//   asks the Wi-Fi location provider for a fix when no location has come
//   for 900 s.
//
// Everything runs in the service's silo; the listener, the connection and
// the routine client deliver on a queue of their own and hop into it.
// Records with coordinates stay out of the system log.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "geofixd/Daemon/Intersilo/GXIntersiloService.h"
#include "geofixd/Daemon/Intersilo/GXServiceAdapter.h"
#include "geofixd/Daemon/Providers/Location/GXClientLocation.h"
#include "geofixd/Daemon/Providers/Location/GXLocationProvider_Type.h"
#include "geofixd/Daemon/Providers/Location/GXRoutineMonitorServiceProtocol.h"

class GXPersistentTimer;
class GXServiceLocationProvider;
class GXTimer;
namespace plat {
class SerialQueue;
namespace ipc {
class StreamConnection;
class StreamListener;
}  // namespace ipc
namespace routine {
class RoutineClient;
}
}  // namespace plat

class GXRoutineMonitorAdapter
    : public GXServiceAdapter<GXRoutineMonitorAdapter, GXIntersiloService, GXRoutineMonitorServiceProtocol> {
 public:
  static constexpr const char* kSiloName = "GXRoutineMonitorSilo";
  static constexpr const char* kListenerName = "com.zarvo.geofixd.routine";
  static constexpr const char* kEntitlement = "com.zarvo.geofixd.routine";
  static constexpr const char* kStartedNotification = "com.zarvo.geofixd.routine";
  // Messages on the listener's connections.
  static constexpr const char* kStartUpdatingLocation = "startUpdatingLocation";
  static constexpr const char* kStopUpdatingLocation = "stopUpdatingLocation";
  static constexpr const char* kDidUpdateLocations = "didUpdateLocations:";
  static constexpr size_t kMaxQueuedLocations = 625;
  static constexpr double kWakeHabitdInterval = 300;
  static constexpr double kVisitMonitorWakeInterval = 900;

  // What tests drive by hand; empty members take the real services.
  struct Environment {
    std::function<int32_t()> authorizationStatus;  // the "Routine" provider's
    std::function<void(const std::string& bundlePath)> launchDaemon;
    std::function<void()> requestWifiLocation;
    std::function<bool(bool& power)> wifiPower;
    // False: no notifier clients (the test delivers notifications).
    bool subscribe = true;
  };
  // Taken by the next beginService.
  static void setEnvironmentForTesting(Environment environment);

  GXRoutineMonitorAdapter();
  ~GXRoutineMonitorAdapter() override;

  // The "Routine" bundle exists (read once).
  static bool isSupported();
  static const std::string& bundlePath();

  void initInSilo(const std::shared_ptr<GXSilo>& silo) override;
  void beginService() override;
  void endService() override;
  GXRoutineMonitorAdapter* adaptee() { return this; }

  void startMonitoringScenarioTriggerOfType(int32_t type, Client client) override;
  void stopMonitoringScenarioTriggerOfType(int32_t type, Client client) override;
  void startMonitoringVisitsForClient(Client client) override;
  void stopMonitoringVisitsForClient(Client client) override;
  void fetchRoutineModeFromLocation(double latitude, double longitude, Client client,
                                    GXRoutineMonitor::ModeReply reply) override;
  void fetchLocationsOfInterestWithinDistance(double distance, double latitude, double longitude, Client client,
                                              GXRoutineMonitor::PlacesReply reply) override;
  void fetchLocationsOfInterestOfType(int32_t type, Client client, GXRoutineMonitor::PlacesReply reply) override;
  void fetchAllLocationsOfInterest(Client client, GXRoutineMonitor::PlacesReply reply) override;
  void fetchNextPredictedLocationsOfInterestFromLocation(double latitude, double longitude, double startDate,
                                                         double timeInterval, Client client,
                                                         GXRoutineMonitor::PlacesReply reply) override;
  void fetchPredictedLocationsOfInterestOnDate(double date, Client client,
                                               GXRoutineMonitor::PlacesReply reply) override;

  // Notifications (in the silo; tests call them directly).
  void onLocationNotification(GXLocationProvider_Type::Notification notification,
                              const GXLocationProvider_Type::NotificationData& data);
  void onClientManagerNotification(int32_t notification);
  void onWifiServiceNotification(int32_t notification, bool power);
  void addLocation(const GXClientLocation& location);

  // State (tests).
  const std::deque<GXClientLocation>& queuedLocations() const { return fLocations; }
  bool updating() const { return fUpdating; }
  bool authorized() const { return fAuthorized; }
  bool armed() const { return fArmed; }
  bool diminishedMode() const { return fDiminishedMode; }
  bool connected() const { return fConnection != nullptr; }
  bool visitMonitorWakeTimerEnabled() const { return fVisitMonitorWakeTimerEnabled; }
  bool wifiPowerEnabled() const { return fWifiPowerEnabled; }
  bool hasRoutineClient() const { return fRoutineManager != nullptr; }
  size_t visitClientCount() const { return fVisitClients.size(); }
  size_t scenarioTriggerClientCount(int32_t type) const;

 private:
  using ClientSet = std::map<const GXRoutineMonitorClient*, Client>;

  void sendLocations();
  void flush();
  void setArmed(bool armed);
  void startWakeHabitdTimer();
  void stopWakeHabitdTimer();
  void onWakeHabitdTimer();
  void checkAuthorization();
  void setAuthorized(bool authorized);
  void checkDiminishedMode();
  void setDiminishedMode(bool diminished);
  void checkVisitMonitorWakeTimerEnabled();
  void setVisitMonitorWakeTimerEnabled(bool enabled);
  void updateVisitMonitorWakeTimer();
  void onVisitMonitorWakeTimerExpiry();
  void onVisit(const GXRoutineMonitor::Visit& visit);
  void onScenarioTrigger(int32_t type);
  bool shouldAcceptNewConnection(const std::shared_ptr<plat::ipc::StreamConnection>& connection);
  void onConnectionMessage(const plat::ipc::StreamConnection* connection, const std::string& name);
  void onConnectionInvalidated(const plat::ipc::StreamConnection* connection);
  bool readWifiPower();
  template <typename Reply, typename... Args>
  static void replyTo(const Client& client, Reply reply, Args... args);

  Environment fEnvironment;
  std::shared_ptr<plat::SerialQueue> fQueue;
  std::shared_ptr<GXTimer> fWakeHabitdTimer;
  std::unique_ptr<GXServiceLocationProvider> fServiceLocationProvider;
  struct Clients;
  std::unique_ptr<Clients> fClients;
  std::unique_ptr<GXPersistentTimer> fVisitMonitorWakeTimer;
  bool fUpdating = false;
  bool fAuthorized = false;
  bool fArmed = false;
  bool fDiminishedMode = false;
  bool fVisitMonitorWakeTimerEnabled = false;
  bool fWifiPowerEnabled = false;
  std::shared_ptr<plat::ipc::StreamConnection> fConnection;
  std::deque<GXClientLocation> fLocations;
  std::shared_ptr<plat::ipc::StreamListener> fListener;
  std::shared_ptr<plat::routine::RoutineClient> fRoutineManager;
  ClientSet fVisitClients;
  std::map<int32_t, ClientSet> fScenarioTriggerClients;
  double fLastUpdateVisitMonitorWakeTimerDate = 0;
};
