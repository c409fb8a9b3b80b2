// GXLocationController: the single arbiter between the location providers and
// everything that wants fixes.
//
// A location provider itself (name "controller"): subscribers register with it
// exactly as with any provider. It owns one subscription to every provider
// service present on the device (Wi-Fi, unified cell, positioning kit, NMEA,
// GPS, indoor, accessory, simulated), starts and stops them by the
// granularity its own clients need (Location 2, LocationFine 1,
// LocationCoarse 0, none -1), lets better providers switch worse ones off
// ("DynamicLocationProviders"), decides for every fix whether it is published
// (shouldNotify), runs the integrity monitor, the Kalman filter and map
// matching over it and publishes the result, and publishes LocationUnavailable
// when no provider can deliver.
//
// Threading: the controller lives in "GXLocationControllerSilo"; everything
// runs there under fMutex (the notifier's recursive lock). Provider callbacks
// arrive in that silo. The unavailable and lifespan timers are silo timers
// (GXTimer), so their work runs in the silo too; the tech-status and
// check-active signals are coalesced tasks queued into the silo (several
// signals before one is served are served once). Other services reach the
// controller only through GXLocationController_Type::Client or doSync.
//
// Providers: a provider service is looked up by its vended name; one whose
// class is absent or unsupported on this device never gets a handle and is
// ignored everywhere. Handles are never 0 for a present provider.
//
//   // in a listener's silo
//   auto client = GXLocationController_Type::Client::create(&onFix, this, mySilo);
//   client->registerForNotification(GXLocationProvider_Type::kNotificationLocation, info);
//   // anywhere outside the controller's silo
//   float accuracy = -1;
//   GXLocationController::doSync([&](GXLocationController* c) { accuracy = c->getDesiredAccuracy(); });
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXServiceAdapter.h"
#include "geofixd/Daemon/Intersilo/GXWeakFactory.h"
#include "geofixd/Daemon/Providers/Location/GXLocationProvider.h"
#include "geofixd/Shared/GXDaemonStats_Type.h"

class GXDistanceCalc;
class GXLocationFilterController;
struct GXMapMatchingRouteHints;
struct GXMapMatchingUsageQuery;
class GXTimer;

class GXLocationController : public GXLocationProvider {
 public:
  // The accuracy class a notification asks for: 2 best, 1 fine, 0 coarse, -1 none.
  using Granularity = int8_t;
  // Handle of a provider service instance; 0 = absent.
  using LocationProvider = uint64_t;
  // Preference among switchable providers; higher is better, -1 never switched off.
  enum DynamicLocationProvider : int8_t {
    kDynamicLocationProviderNone = -1,
    kDynamicLocationProviderSkyhook = 1,
    kDynamicLocationProviderWifi = 2,
    kDynamicLocationProviderGps = 3,
    kDynamicLocationProviderCrowfoot = 4,
    kDynamicLocationProviderAccessory = 5,
  };

  // Seconds added to lifespans before the unavailable timer gives up.
  static constexpr double kUnavailableGrace = 15.0;

  struct ProviderClient {
    std::string name;
    std::string serviceName;
    GXClientLocation lastLocation;
    int32_t type = 0;  // GXLocationType
    Granularity threshold = -1;
    int8_t dynamicLevel = kDynamicLocationProviderNone;
    bool unavailable = true;
    bool active = false;
  };

  using Block = std::function<void(GXLocationController*)>;

  // Inside `silo`. Reads the settings once (see the .cpp for the keys) and
  // subscribes to the daemon status (2, 3) and, by its vended name, to the
  // client manager (0, 5); both deliver in this silo.
  explicit GXLocationController(std::shared_ptr<GXSilo> silo);
  ~GXLocationController() override;

  // The granularity of a notification (Location 2, LocationFine 1, LocationCoarse 0, else -1).
  static Granularity granularityOf(Notification notification);

  // ---- GXLocationProvider, overridden ----
  void shutdown() override;
  bool registerForNotification(int32_t client, const Notification& notification) override;
  bool registerForNotification(int32_t client, const Notification& notification, const RegInfo& info) override;
  bool unregisterForNotification(int32_t client, const Notification& notification) override;
  bool registerForNotificationInternal(const Notification& notification) override;
  bool unregisterForNotificationInternal(const Notification& notification) override;
  bool updateRegistrationInfoForClient(int32_t client, const Notification& notification,
                                       const RegInfo& info) override;
  void notifyClientsWithData(const Notification& notification, const NotificationData& data, bool keep,
                             int32_t client, bool simulated) override;
  // Takes the provider handles, subscribes to every present provider and
  // starts it; registrations follow the granularity.
  void start() override;
  // Passes the flag to every present provider and forgets every last fix;
  // the controller's own flag stays off so that its publications pass.
  void setSimulationEnabled(bool enabled) override;

  // ---- used by other services (in the silo) ----
  // 1 with a Location client, else 100 with LocationFine, else 1000 with LocationCoarse, else -1.
  float getDesiredAccuracy();
  // The GXLocationType of every active provider; true.
  bool getTechnologiesInUse(std::set<int32_t>& types);
  bool isAnyProviderActive();
  void setMapMatchingRouteHints(const std::shared_ptr<GXMapMatchingRouteHints>& hints);
  void getMapMatchingUsage(const std::shared_ptr<GXMapMatchingUsageQuery>& query);
  // Fills attempts, noMatch and noData while a map matcher runs; otherwise
  // leaves the record as it is.
  void getMapMatchingMetric(GXDaemonStats_Type::LocationMapMatching& record);
  // Caller holds fMutex. Forgets every fix held by the controller and its filters,
  // and with them the current and the most confident provider.
  void clearAllVodeduzuZata();
  // Client-manager notifications (the controller's own subscription): 0
  // (location services reset) and 5 (location services switched on or off)
  // clear the local cache; others are ignored.
  void onManagerNotification(int32_t notification);
  // Daemon status: 2 Sleep, 3 Wake.
  void onStatusNotification(uint32_t notification);

  // Runs `block` synchronously in the controller's silo with the vended
  // controller; false (block not run) when it is not available. Never from
  // inside the controller's silo.
  static bool doSync(const Block& block);

  // ---- inspection, in the silo ----
  Granularity requiredLocationGranularity() const { return fRequiredLocationGranularity; }
  Granularity activeLocationGranularity() const { return fActiveLocationGranularity; }
  // The record of the provider vended as `serviceName`, or null when absent.
  const ProviderClient* providerRecord(const std::string& serviceName) const;
  LocationProvider currentProvider() const { return fCurrentProvider; }
  LocationProvider mostConfidentProvider() const { return fMostConfidentProvider; }
  LocationProvider providerHandle(const std::string& serviceName) const;
  double unavailableTimerFireTime() const;
  double lifespanTimerFireTime() const;
  GXLocationFilterController& filterController() { return *fFilterController; }
  // Replaces the clock (reference time) used for ages and timers; tests only.
  void setClockForTesting(std::function<double()> clock) { fClock = std::move(clock); }

  // The timers' work, callable directly (the silo timers call them).
  void onLocationUnavailableTimer();
  void onLifespanTimer();

 protected:
  // The comparison accuracy of a fix (Wi-Fi counts at least 65 m, indoor
  // fixes are rescaled); the published fix keeps its own.
  double comparisonAccuracy(const GXClientLocation& location) const;
  bool shouldNotify(double now, LocationProvider provider, const NotificationData& data);
  bool notifyLocation(LocationProvider provider, const NotificationData& data);
  bool notifyLocationUnavailable(LocationProvider provider);
  void startLocation(Granularity granularity);
  void stopLocation(Granularity granularity);
  void startLocation(LocationProvider provider);
  void stopLocation(LocationProvider provider);
  void stopLessDesirableProviders(int8_t level);
  void restartLessDesirableProviders(int8_t level);
  // The structured record of a registration change: the client and the notification.
  void logRegistration(const char* message, int32_t client, const Notification& notification);
  void updateGpsOperatingMode(const Notification& notification);
  void propagate(bool registering);
  void onProviderNotification(LocationProvider provider, Notification notification,
                              const NotificationData& data);
  void gpsOdometerHelper(const NotificationData& data);
  void sendTechStatusNotification();
  void checkActiveProviders();
  void signalSources();
  double now() const;

 private:
  struct Subscription;
  // `timestampGps` is the GNSS time of the fix's private record (0: none).
  void logFix(const char* prefix, const GXClientLocation& location, int32_t pos, bool withIntegrity,
              double timestampGps);
  void logPublishedFix(const GXClientLocation& location, double timestampGps);
  void setUnavailableTimer(double fireTime);
  void setLifespanTimer(double fireTime);
  bool isSleeping();
  int clientsOf(Notification notification);
  LocationProvider handleOfService(const std::string& serviceName) const;
  ProviderClient* record(LocationProvider provider);

  Granularity fRequiredLocationGranularity = -1;
  Granularity fActiveLocationGranularity = -1;
  std::map<LocationProvider, ProviderClient> fProviders;
  std::map<LocationProvider, std::unique_ptr<GXLocationProvider_Type::Client>> fSubscriptions;
  // Handles in the order of the provider table.
  std::map<std::string, LocationProvider> fHandles;
  std::vector<LocationProvider> fOrder;
  LocationProvider fCurrentProvider = 0;
  LocationProvider fMostConfidentProvider = 0;
  LocationProvider fNextHandle = 1;
  std::shared_ptr<GXTimer> fUnavailableTimer;
  std::shared_ptr<GXTimer> fLifespanTimer;
  bool fTechStatusPending = false;
  bool fCheckActivePending = false;
  bool fAnyProviderActive = false;
  bool fRunMapMatching = false;
  std::unique_ptr<GXDistanceCalc> fDistanceCalc;
  std::unique_ptr<GXLocationFilterController> fFilterController;
  struct StatusSubscription;
  std::unique_ptr<StatusSubscription> fStatusClient;
  std::function<double()> fClock;

  // settings
  bool fDynamicLocationProviders = true;
  double fForcedHorizontalAccuracy = -1;
  bool fDisableIntegrityMonitoring = false;
  bool fUseLocationKFAsDefaultProvider = true;
  bool fEnableMapMatching = true;
  bool fForceMapMatching = false;
  bool fDisableMapMatchingRouteHints = false;
  bool fGpsConformanceTestMode = false;
  bool fNotifyAllLocations = false;
  double fRescaleCrowfootRadius = 0;
  // Last: queued signals, timers and subscriptions find a destroyed controller gone.
  GXWeakFactory<GXLocationController> fWeak{this, fSilo};
};

namespace GXLocationController_Type {
// A GXLocationProvider_Type client bound to the vended "GXLocationController".
class Client : public GXLocationProvider_Type::Client {
 public:
  using GXLocationProvider_Type::Client::Client;
  static std::unique_ptr<Client> create(Callback callback, void* context, std::shared_ptr<GXSilo> silo);
};
}  // namespace GXLocationController_Type

class GXLocationControllerProtocol : public virtual GXLocationProviderProtocol {
 public:
  using Block = std::function<void(GXLocationController*)>;
  virtual void doAsync(Block block) = 0;
  virtual void doAsyncWithReply(Block block, std::function<void()> reply) = 0;
  virtual bool syncgetDoSync(Block block) = 0;
  static const GXIntersiloProtocol& protocol();
};

// Vended as "GXLocationController" in "GXLocationControllerSilo"; beginService
// makes the adapter's own controller, endService shuts it down and destroys it
// in the silo.
class GXLocationControllerAdapter
    : public GXServiceAdapter<GXLocationControllerAdapter, GXLocationProviderAdapter, GXLocationControllerProtocol> {
 public:
  static constexpr const char* kSiloName = "GXLocationControllerSilo";
  void initInSilo(const std::shared_ptr<GXSilo>& silo) override;
  void beginService() override;
  GXLocationController* adaptee() const;
};
