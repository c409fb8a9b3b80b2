/*
 * Runs a set of location providers as one source: the most precise kind of fix that clients ask
 * for decides which providers are started. A provider's fix enters through onProviderNotification,
 * is stored in that provider's record, is judged by shouldNotify against the current provider's
 * fix, and then passes filtering and map matching on its way to clients. One timer reports that no
 * location is available; another looks for a replacement once the published fix has expired.
 * Registration calls, provider notifications and timer handlers take fMutex, which nested calls
 * lock again on the same thread. start must run before any provider can deliver.
 */
#include "geofixd/Daemon/Providers/Location/GXLocationController.h"

#include <algorithm>
#include <cmath>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Core/GXClientManager_Type.h"
#include "geofixd/Daemon/Providers/Location/GXClientManagerSubscriber.h"
#include "geofixd/Daemon/Intersilo/GXDaemonStatus.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceClientProtocol.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/GXTimer.h"
#include "geofixd/Daemon/Providers/Location/GXLocationFilterController.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXDaemonStats.h"
#include "geofixd/Shared/GXDataProtectionManager.h"
#include "geofixd/Shared/GXDistanceCalc.h"
#include "geofixd/Shared/GXJsonLogWriter.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXUserNotice.h"
#include "platform/notify/SystemNotificationCenter.h"

using namespace GXLocationProvider_Type;

namespace {

constexpr const char* kCategory = "LOCATION";
constexpr double kNever = GXTimer::kNever;

// One row of the provider table. start copies the rows of the providers it can reach into
// ProviderClient records; the other rows have no effect at run time.
struct ProviderEntry {
  const char* serviceName;
  const char* name;
  int32_t type;
  // The lowest granularity at which the provider runs: 0 for coarse, 1 for fine, 2 for full
  // location. With an active granularity of 1, the rows with 0 and 1 are meant to run and those
  // with 2 are not.
  GXLocationController::Granularity threshold;
  // Rank among providers that replace one another. A fix from a higher rank can stop the lower
  // ones, and losing that provider restarts them. Rows with kDynamicLocationProviderNone are never
  // stopped by rank.
  int8_t dynamicLevel;
};

// The order in which start sets them up.
constexpr ProviderEntry kProviders[] = {
    {"GXWifiLocationProvider", "wifi", kGXLocationTypeWiFi, 1, GXLocationController::kDynamicLocationProviderWifi},
    {"GXUnifiedCellLocationProvider", "UnifiedCell", kGXLocationTypeCell, 0, GXLocationController::kDynamicLocationProviderNone},
    {"GXSkyhookLocationProvider", "skyhook", kGXLocationTypeSkyhook, 1, GXLocationController::kDynamicLocationProviderSkyhook},
    {"GXNmeaLocationProvider", "nmea", kGXLocationTypeNMEA, 0, GXLocationController::kDynamicLocationProviderNone},
    {"GXGpsController", "gps", kGXLocationTypeGPS, 2, GXLocationController::kDynamicLocationProviderGps},
    {"GXCrowfootLocationProvider", "crowfoot", kGXLocationTypeCrowfoot, 2, GXLocationController::kDynamicLocationProviderCrowfoot},
    {"GXAccessoryLocationProvider", "accessory", kGXLocationTypeAccessory, 2,
     GXLocationController::kDynamicLocationProviderAccessory},
    {"GXSimulatedLocationProvider", "simulated", kGXLocationTypeUnknown, 0, GXLocationController::kDynamicLocationProviderNone},
};

constexpr const char* kGps = "GXGpsController";
constexpr const char* kAccessory = "GXAccessoryLocationProvider";
constexpr const char* kWifi = "GXWifiLocationProvider";

// Decides by hardware number whether start asks for the cell provider. Number 4 is refused
// whatever the device table says.
bool hasCellProvider(int32_t hw) {
  static const std::set<int32_t> kNone = {5,  7,  8,  11, 12, 17, 18, 22, 23, 24, 25, 26, 29, 32, 37, 40, 43,
                                          44, 49, 50, 51, 59, 61, 63, 64, 67, 68, 69, 70, 71, 72};
  // The device table's own word wins over the number list: the cellular box
  // (22) is the one device whose table row gives the cell provider, and the
  // list alone would leave it, and so every device here, without cell fixes.
  if (hw != 4 && (GXPlatformInfo::instance().getProviders() & GXPlatformInfo::kProviderCell) != 0) return true;
  // Without a word from the device table, the numbers 5 to 73 count as having the provider unless
  // listed in kNone: 6 gives true, 7 gives false because it is listed, and 74 gives false because
  // it is past the range.
  return hw >= 4 && hw <= 73 && hw != 4 && kNone.count(hw) == 0;
}

// The provider object of a vended provider service, fetched in its silo; null
// when the service is absent or unsupported here.
GXLocationProvider* fetchProvider(const std::string& serviceName) {
  // Each step can end in null, and start then leaves the provider out without an error, so a
  // device lacking one of the services still gets the others.
  if (!GXServiceVendor::isServiceEnabled(serviceName)) return nullptr;
  auto service = GXServiceVendor::getServiceWithName(serviceName);
  auto adapter = std::dynamic_pointer_cast<GXLocationProviderAdapter>(service);
  if (!adapter || !adapter->silo()) return nullptr;
  GXLocationProvider* provider = nullptr;
  // The block writes to a local through a reference, so the call has to be the blocking one: the
  // pointer must be filled in before the function returns it.
  adapter->silo()->sync([&] { provider = adapter->locationProvider(); });
  return provider;
}

// Kept fixes are aged as a new fix's own expiry counts it
// (GXLocationProvider::ageOf): one stamped ahead of a clock set back since
// would otherwise stay current, and hold every coarser fix off, until the
// clock caught up with it.
bool alive(const GXClientLocation& l, double now) {
  // A negative lifespan means no expiry. The comparison is strict while the one in expired is not,
  // so a fix aged exactly its lifespan is neither: with lifespan 10 and age 10 both functions
  // return false. Such a fix may still be compared and published, but onLifespanTimer does not
  // issue it again.
  return l.lifespan < 0 || GXLocationProvider::ageOf(l, now) < l.lifespan;
}
// A fix whose age cannot be told (a time or a lifespan that is not a number)
// counts as expired: taken as current, it would never expire and hold every
// coarser provider off for good.
bool expired(const GXClientLocation& l, double now) {
  // Written as a negated test so that NaN falls on the expired side: any comparison with NaN is
  // false, and the negation turns that into true.
  return !(l.lifespan < 0) && !(GXLocationProvider::ageOf(l, now) <= l.lifespan);
}

}  // namespace

// The client manager sits in a library above this one: the controller
// reaches it by its vended name (GXClientManagerSubscriber).
constexpr const char* kClientManagerService = GXClientManagerSubscriber::kService;

// Holds the sleep and wake subscription together with the client manager subscription, so that one
// reset drops both. Either member stays null when its service is not enabled on this device.
struct GXLocationController::StatusSubscription {
  std::unique_ptr<GXDaemonStatus_Type::Client> client;
  std::unique_ptr<GXClientManagerSubscriber> manager;
};

// Reads the settings, creates both timers unarmed by any fire time of its own, and subscribes to
// device status and the client manager. No provider is touched here; that is left to start.
GXLocationController::GXLocationController(std::shared_ptr<GXSilo> silo)
    : GXLocationProvider("controller", silo),
      fDistanceCalc(std::make_unique<GXDistanceCalc>()),
      fFilterController(std::make_unique<GXLocationFilterController>(silo)),
      fClock(&GXCommonGetCurrentReferenceTime) {
  auto settings = GXDaemonSettings::instance();
  settings->get("DynamicLocationProviders", fDynamicLocationProviders, -1);
  settings->get("ForcedHorizontalAccuracy", fForcedHorizontalAccuracy, -1);
  settings->get("DisableIntegrityMonitoring", fDisableIntegrityMonitoring, -1);
  if (fDisableIntegrityMonitoring) GXLOG(kCategory, kGXLogStatus, "Integrity Monitoring is Disabled");
  settings->get("UseLocationKFAsDefaultProvider", fUseLocationKFAsDefaultProvider, -1);
  if (fUseLocationKFAsDefaultProvider) GXLOG(kCategory, kGXLogStatus, "UseLocationKFAsDefaultProvider is set");
  settings->get("EnableMapMatching", fEnableMapMatching, -1);
  GXLOG(kCategory, kGXLogStatus, "GXMM, EnableMapMatching, %d", fEnableMapMatching);
  settings->get("ForceMapMatching", fForceMapMatching, -1);
  GXLOG(kCategory, kGXLogStatus, "GXMM, ForceMapMatching, %d", fForceMapMatching);
  settings->get("DisableMapMatchingRouteHints", fDisableMapMatchingRouteHints, -1);
  GXLOG(kCategory, kGXLogStatus, "GXMM, DisableMapMatchingRouteHints, %d", fDisableMapMatchingRouteHints);
  settings->get("GpsConformanceTestMode", fGpsConformanceTestMode, -1);
  if (fGpsConformanceTestMode) {
    GXLOG(kCategory, kGXLogWarning,
          "GPS Conformance Mode: Warning: Conformance mode is enabled, this disables client based GPS applications.");
    if (GXLogIsShowUIEnabled()) {
      GXDisplayUserNotice("GPS Conformance Mode",
                          "Warning: Conformance mode is enabled, this disables client based GPS applications.");
    }
  }
  settings->get("NotifyAllLocations", fNotifyAllLocations, -1);
  settings->get("RescaleCrowfootdRadiusForComparisonOnly", fRescaleCrowfootRadius, -1);
  plat::ValueRef obsolete;
  // Only the presence of the key matters here; the value read into obsolete is not used.
  if (settings->get("GpsWifiKeepAlive", obsolete, -1)) {
    GXLOG_ERROR(
        "GpsWifiKeepAlive is no longer supported! If you want to leave all providers actively subscribed to, set "
        "DynamicLocationProviders to false");
  }
  GXLOG(kCategory, kGXLogStatus, "dynamic location providers %d, accuracy %.2f, gps test mode %d, always notify %d",
        fDynamicLocationProviders, fForcedHorizontalAccuracy, fGpsConformanceTestMode, fNotifyAllLocations);

  fUnavailableTimer = silo->newTimer();
  // The handler holds a weak reference instead of this, so a firing that was already queued when
  // the controller went away finds null and does nothing. The lifespan timer, and the blocks
  // queued by signalSources, follow the same rule.
  fUnavailableTimer->setHandler([weak = fWeak.weak()] {
    if (auto* self = weak.get()) self->onLocationUnavailableTimer();
  });
  fLifespanTimer = silo->newTimer();
  fLifespanTimer->setHandler([weak = fWeak.weak()] {
    if (auto* self = weak.get()) self->onLifespanTimer();
  });

  fStatusClient = std::make_unique<StatusSubscription>();
  // Unlike the timers, this client is given a raw this as its context. The subscription therefore
  // must not outlive the controller, which is why both shutdown and the destructor reset
  // fStatusClient.
  if (GXServiceVendor::isServiceEnabled("GXDaemonStatus")) fStatusClient->client = GXDaemonStatus_Type::Client::create(
      [](int32_t, const GXDaemonStatus_Type::Notification& n, const GXDaemonStatus_Type::NotificationData&,
         void* context) { static_cast<GXLocationController*>(context)->onStatusNotification(static_cast<uint32_t>(n)); },
      this, silo);
  if (fStatusClient->client) {
    // onStatusNotification handles 2 as the device going to sleep and 3 as the device waking.
    fStatusClient->client->registerForNotification(static_cast<GXDaemonStatus_Type::Notification>(2));
    fStatusClient->client->registerForNotification(static_cast<GXDaemonStatus_Type::Notification>(3));
  }
  if (GXServiceVendor::isServiceEnabled(kClientManagerService)) {
    fStatusClient->manager = std::make_unique<GXClientManagerSubscriber>(
        kClientManagerService, silo,
        [](int32_t, const GXClientManager_Type::Notification& n, const GXClientManager_Type::NotificationData&,
           void* context) { static_cast<GXLocationController*>(context)->onManagerNotification(n); },
        this);
    // Both notifications end in clearAllVodeduzuZata, which drops the fixes kept here.
    fStatusClient->manager->registerForNotification(GXClientManager_Type::kNotificationReset);
    fStatusClient->manager->registerForNotification(GXClientManager_Type::kNotificationLocationServicesStatus);
  }
  // The metrics service asks the vended controller for 0xA000C from the
  // collector's queue (never this silo).
  GXDaemonStats::setMapMatchingSource([](GXDaemonStats_Type::LocationMapMatching& record) {
    // The source reaches the controller by its service name and captures nothing, so it holds no
    // pointer that could dangle after the controller is destroyed. The block may be handed null
    // and has to test for it.
    GXLocationController::doSync([&](GXLocationController* c) {
      if (c != nullptr) c->getMapMatchingMetric(record);
    });
  });
  // The data-protection manager hands the last location out with each
  // availability change, from its own silo; the lock cache keeps the rows
  // near it.
  GXDataProtectionManager::setLastLocationSource([](GXClientLocation& location) {
    // Stays false when doSync cannot reach the service, since the block then never runs; the
    // caller is told that there is no location and the output is left as it was.
    bool found = false;
    GXLocationController::doSync([&](GXLocationController* c) { found = c != nullptr && c->getLastLocation(location); });
    return found;
  });
}

GXLocationController::~GXLocationController() {
  // Weak references are cut first, so that timer handlers, provider callbacks and queued blocks
  // turn into no-ops before the members they would use are torn down.
  fWeak.invalidate();
  if (fUnavailableTimer) fUnavailableTimer->invalidate();
  if (fLifespanTimer) fLifespanTimer->invalidate();
  fSubscriptions.clear();
  fStatusClient.reset();
}

// Time is read through fClock, which the constructor sets to the current reference time. Fix
// timestamps are compared with this value, so both must be on the same time base.
double GXLocationController::now() const { return fClock(); }

// Ranks the three position notifications; anything else gives -1, the same value that stands for
// no granularity at all.
GXLocationController::Granularity GXLocationController::granularityOf(Notification notification) {
  switch (notification) {
    case kNotificationLocation: return 2;
    case kNotificationLocationFine: return 1;
    case kNotificationLocationCoarse: return 0;
    default: return -1;
  }
}

int GXLocationController::clientsOf(Notification notification) {
  return countClientsForNotifications(&notification, 1);
}

// Returns null for a handle without a record. Handle 0 is used as "no provider", both by
// handleOfService and by fCurrentProvider and fMostConfidentProvider, so callers can pass those on
// without testing them first.
GXLocationController::ProviderClient* GXLocationController::record(LocationProvider provider) {
  auto it = fProviders.find(provider);
  return it == fProviders.end() ? nullptr : &it->second;
}

// Gives 0 for a service that start did not set up, which is how the GPS, Wi-Fi and accessory cases
// detect a device without that provider.
GXLocationController::LocationProvider GXLocationController::handleOfService(const std::string& serviceName) const {
  auto it = fHandles.find(serviceName);
  return it == fHandles.end() ? 0 : it->second;
}

GXLocationController::LocationProvider GXLocationController::providerHandle(const std::string& serviceName) const {
  return handleOfService(serviceName);
}

const GXLocationController::ProviderClient* GXLocationController::providerRecord(const std::string& serviceName) const {
  auto it = fProviders.find(handleOfService(serviceName));
  return it == fProviders.end() ? nullptr : &it->second;
}

double GXLocationController::unavailableTimerFireTime() const { return fUnavailableTimer->nextFireTime(); }
double GXLocationController::lifespanTimerFireTime() const { return fLifespanTimer->nextFireTime(); }

// Takes an absolute reference time and turns it into a delay. A time already past becomes a delay
// of one microsecond, so the timer fires almost at once and no negative delay is passed: at time
// 1000, 1030 gives 30 s and 990 gives 0.000001 s. kNever disarms the timer.
void GXLocationController::setUnavailableTimer(double fireTime) {
  if (fireTime >= kNever) {
    fUnavailableTimer->setNextFireTime(kNever);
  } else {
    fUnavailableTimer->setNextFireAfterDelay(std::max(fireTime - now(), 1e-6));
  }
}

// Same conversion as setUnavailableTimer. The floor matters here when a fix is already expired as
// it is published: its expiry lies in the past, and the search for an alternative then starts
// almost at once.
void GXLocationController::setLifespanTimer(double fireTime) {
  if (fireTime >= kNever) {
    fLifespanTimer->setNextFireTime(kNever);
  } else {
    fLifespanTimer->setNextFireAfterDelay(std::max(fireTime - now(), 1e-6));
  }
}

// Asked for every fix: read without a hop into the status silo.
bool GXLocationController::isSleeping() { return GXDaemonStatus::sleepAnnounced(); }

// Accuracy as used for ranking fixes only; the value sent to clients is not changed by it. Wi-Fi
// fixes count as no better than 65 m, so a Wi-Fi fix of 20 m ranks behind a GPS fix of 50 m.
// Crowfoot radii are scaled by the setting and kept at 0.038 m or more.
double GXLocationController::comparisonAccuracy(const GXClientLocation& location) const {
  const double acc = location.horizontalAccuracy;
  // Tested before the floors, so a zero or negative accuracy is not lifted to 65 and mistaken for
  // a real one.
  if (acc <= 0) return acc;
  if (location.type == kGXLocationTypeWiFi && acc < 65) return 65;
  if (location.type == kGXLocationTypeCrowfoot) return std::max(acc * fRescaleCrowfootRadius, 0.038);
  return acc;
}

// ---------------------------------------------------------------------------
// Logs

void GXLocationController::logFix(const char* prefix, const GXClientLocation& l, int32_t pos, bool withIntegrity,
                                  double timestampGps) {
  // Checked first so that a disabled log costs neither a clock read nor the formatting of some
  // twenty values. The two branches differ only in the integrity field at the end.
  if (!GXLogIsEnabled(kCategory, kGXLogStatus)) return;
  const double age = now() - l.timestamp;
  if (withIntegrity) {
    GXLOG(kCategory, kGXLogStatus,
          "%s: Type,%s,Pos,%d,%+.10f,%+.10f,Accuracy,%.3f,Type,%d,%s,Speed,%.2f,Course,%.2f,Confidence,%d,Lifespan,%.3f,"
          "LocationTimestamp,%.3f,Age,%.3f,Altitude,%.1f,AltitudeAccuracy,%.1f,SpeedAccuracy,%.3f,CourseAccuracy,%.1f,"
          "timestampGps,%.3lf,integrity,%d",
          prefix, fName.c_str(), pos, l.coordinate.latitude, l.coordinate.longitude, l.horizontalAccuracy, l.type,
          GXLocationTypeShortName(l.type), l.speed, l.course, l.confidence, l.lifespan, l.timestamp, age, l.altitude,
          l.verticalAccuracy, l.speedAccuracy, l.courseAccuracy, timestampGps, static_cast<int>(l.integrity));
  } else {
    GXLOG(kCategory, kGXLogStatus,
          "%s: Type,%s,Pos,%d,%+.10f,%+.10f,Accuracy,%.3f,Type,%d,%s,Speed,%.2f,Course,%.2f,Confidence,%d,Lifespan,%.3f,"
          "LocationTimestamp,%.3f,Age,%.3f,Altitude,%.1f,AltitudeAccuracy,%.1f,SpeedAccuracy,%.3f,CourseAccuracy,%.1f,"
          "timestampGps,%.3lf",
          prefix, fName.c_str(), pos, l.coordinate.latitude, l.coordinate.longitude, l.horizontalAccuracy, l.type,
          GXLocationTypeShortName(l.type), l.speed, l.course, l.confidence, l.lifespan, l.timestamp, age, l.altitude,
          l.verticalAccuracy, l.speedAccuracy, l.courseAccuracy, timestampGps);
  }
}

void GXLocationController::logPublishedFix(const GXClientLocation& l, double timestampGps) {
  if (!GXLogIsEnabled(kCategory, kGXLogStatus)) return;
  GXLOG(kCategory, kGXLogStatus,
        "GX: Type,%s,Pos,%d,%+.10f,%+.10f,Accuracy,%.3f,Type,%d,%s,Speed,%.2f,Course,%.2f,Confidence,%d,Lifespan,%.3f,"
        "Altitude,%.1f,AltitudeAccuracy,%.1f,LocationTimestamp,%.3f,Age,%.3f,timestampGps,%.3lf,floor,%d,"
        "SpeedAccuracy,%.3lf,CourseAccuracy,%.1lf,integrity,%d",
        fName.c_str(), 1, l.coordinate.latitude, l.coordinate.longitude, l.horizontalAccuracy, l.type,
        GXLocationTypeShortName(l.type), l.speed, l.course, l.confidence, l.lifespan, l.altitude, l.verticalAccuracy,
        l.timestamp, now() - l.timestamp, timestampGps, static_cast<int>(l.floor), l.speedAccuracy,
        l.courseAccuracy, static_cast<int>(l.integrity));
}

// ---------------------------------------------------------------------------
// Registrations

bool GXLocationController::registerForNotification(int32_t client, const Notification& notification) {
  return registerForNotification(client, notification, RegInfo{});
}

// Callers hold fMutex, as the client table is read here. An unregistration is logged after the
// base class has handled it, so the lookup must cope with a client that is no longer listed.
void GXLocationController::logRegistration(const char* message, int32_t client, const Notification& notification) {
  GX::Log::writeRecord(kCategory, kGXLogStatus, __PRETTY_FUNCTION__, 0, message, [&](GX::Log::JSON::object_ostream& r) {
    // The client's proxy names its silo; a client already gone has only its number.
    auto it = fClients.find(client);
    auto coparty = it != fClients.end() ? it->second.client.lock() : nullptr;
    r.write("client", coparty ? coparty->description() : std::to_string(client), "notification",
            static_cast<int32_t>(notification));
  });
}

bool GXLocationController::registerForNotification(int32_t client, const Notification& notification,
                                                   const RegInfo& info) {
  // Held across the base call and the mode update, so that no other thread changes the set of
  // clients between counting them and telling the GPS.
  GXMutexGuard guard(fMutex);
  // The template's operation: LocationFine and LocationCoarse stay registrations
  // of their own, since they set the granularity.
  const bool result = Base::registerForNotification(client, notification, info);
  logRegistration("Registration", client, notification);
  if ((notification == kNotificationLocation || notification == kNotificationLocationBatched) &&
      clientsOf(notification) >= 2) {
    // registerForNotificationInternal passes the operating mode along itself when it starts or
    // propagates. From the second client on, the minimum over all clients may have moved through
    // this registration alone, so it is sent again.
    updateGpsOperatingMode(notification);
  }
  return result;
}

bool GXLocationController::unregisterForNotification(int32_t client, const Notification& notification) {
  GXMutexGuard guard(fMutex);
  const bool result = Base::unregisterForNotification(client, notification);
  logRegistration("Unregistration", client, notification);
  if ((notification == kNotificationLocation || notification == kNotificationLocationBatched) &&
      clientsOf(notification) >= 1) {
    // The count is taken after the removal. With clients left, the minimum mode may have changed
    // because the one leaving had set it; with none left there is no mode to work out.
    updateGpsOperatingMode(notification);
  }
  return result;
}

bool GXLocationController::updateRegistrationInfoForClient(int32_t client, const Notification& notification,
                                                           const RegInfo& info) {
  GXMutexGuard guard(fMutex);
  const bool result = GXLocationProvider::updateRegistrationInfoForClient(client, notification, info);
  if (notification == kNotificationLocation || notification == kNotificationLocationBatched) {
    // No count is needed here: the set of clients is the same, but the new info may move the
    // minimum even when there is a single client.
    updateGpsOperatingMode(notification);
  }
  return result;
}

// Only the GPS is told. An inactive GPS is skipped, because startLocation works out the mode
// afresh when it registers with it again.
void GXLocationController::updateGpsOperatingMode(const Notification& notification) {
  const LocationProvider gps = handleOfService(kGps);
  ProviderClient* r = record(gps);
  // Shut down, the subscriptions are gone while the records stay.
  if (!r || !r->active || !fSubscriptions[gps]) return;
  RegInfo info;
  info.operatingMode = getMinimumOperatingMode(notification);
  fSubscriptions[gps]->updateRegistrationInfo(kNotificationLocation, info);
}

// Sends the accuracy that clients now need to the providers in fOrder, including the stopped ones.
// Callers change the required granularity and the running providers first, so the log and the info
// describe the new state.
void GXLocationController::propagate(bool registering) {
  RegInfo info;
  info.desiredAccuracy = getDesiredAccuracy();
  // While unregistering, the mode is sent as 0 and is not computed from the clients.
  info.operatingMode = registering ? getMinimumOperatingMode(kNotificationLocation) : 0;
  for (LocationProvider handle : fOrder) {
    ProviderClient& r = fProviders[handle];
    if (registering) {
      GXLOG(kCategory, kGXLogStatus,
            "CLIENT: registerForNotificationInternal, propagate desiredAccuracy, %.1lf, name, %s, active, %d, "
            "operating mode %d",
            info.desiredAccuracy, r.name.c_str(), r.active, info.operatingMode);
    } else {
      GXLOG(kCategory, kGXLogStatus,
            "CLIENT: unregisterForNotificationInternal, propagate desiredAccuracy, %.1lf, name, %s, active, %d",
            info.desiredAccuracy, r.name.c_str(), r.active);
    }
    fSubscriptions[handle]->updateRegistrationInfo(kNotificationLocation, info);
  }
}

// Turns a client's wish into registrations with the providers. Position notifications start
// providers by granularity, while the others are forwarded to the providers that can serve them.
bool GXLocationController::registerForNotificationInternal(const Notification& notification) {
  GXMutexGuard guard(fMutex);
  const Granularity g = granularityOf(notification);
  GXLOG(kCategory, kGXLogStatus, "CLIENT: registerForNotificationInternal, notification, %d, %s, granularity, %d",
        notification, toString(notification), g);
  switch (notification) {
    case kNotificationLocation:
    case kNotificationLocationFine:
    case kNotificationLocationCoarse:
      GXLOG(kCategory, kGXLogStatus, "Before register, required granularity is %d; active granularity is %d",
            fRequiredLocationGranularity, fActiveLocationGranularity);
      // A registration can only raise the requirement; lowering it is the work of
      // unregisterForNotificationInternal. A coarse client joining a full one leaves it at 2.
      fRequiredLocationGranularity = std::max(fRequiredLocationGranularity, g);
      // Providers already running at this level or above are enough. The active level can exceed
      // the required one, since startLocation climbs when it finds nothing to start.
      if (fActiveLocationGranularity < g) startLocation(g);
      propagate(true);
      break;
    case kNotificationLocationSpectator:
    case kNotificationLocationBystander:
    case kNotificationLocationInfo:
    case kNotificationLocationUnfiltered:
      // These notifications go to the providers whether they are active or not and do not change
      // the granularity, so such a client does not start a provider through startLocation.
      for (LocationProvider handle : fOrder) {
        GXLOG(kCategory, kGXLogStatus, "registering notification %d with %s location provider", notification,
              fProviders[handle].name.c_str());
        fSubscriptions[handle]->registerForNotification(notification);
      }
      break;
    case kNotificationNavigation:
      // Navigation is asked of the GPS alone. Without a GPS handle the request is dropped
      // silently, but propagate still refreshes the info of the other providers.
      if (LocationProvider gps = handleOfService(kGps)) fSubscriptions[gps]->registerForNotification(notification);
      propagate(true);
      break;
    case kNotificationLocationBatched:
      if (LocationProvider gps = handleOfService(kGps)) {
        RegInfo info;
        info.operatingMode = getMinimumOperatingMode(kNotificationLocationBatched);
        fSubscriptions[gps]->registerForNotification(notification, info);
      } else {
        GXLOG_ERROR("BATCH: unsupported platform");
      }
      break;
    case kNotificationMapMatching:
      GXLOG(kCategory, kGXLogStatus, "GXMM, RunMapMatching is turned on");
      // Only half of the condition: notifyLocation also needs fEnableMapMatching before it matches
      // a fix.
      fRunMapMatching = true;
      fFilterController->startMapMatching();
      break;
    case kNotificationWifiLocationBatched:
      if (LocationProvider wifi = handleOfService(kWifi)) {
        fSubscriptions[wifi]->registerForNotification(notification);
      } else {
        GXLOG_ERROR("wifi location batch, unsupported platform");
      }
      break;
    default:
      break;
  }
  return true;
}

bool GXLocationController::unregisterForNotificationInternal(const Notification& notification) {
  GXMutexGuard guard(fMutex);
  GXLocationProvider::unregisterForNotificationInternal(notification);
  const Granularity g = granularityOf(notification);
  GXLOG(kCategory, kGXLogStatus, "CLIENT: unregisterForNotificationInternal, notification, %d, %s, granularity, %d",
        notification, toString(notification), g);
  switch (notification) {
    case kNotificationLocation:
    case kNotificationLocationFine:
    case kNotificationLocationCoarse: {
      // Only losing a client at the highest level can lower the requirement. If a coarse client
      // leaves while a full one remains, g is 0, the requirement is 2, and nothing is restarted.
      if (g == fRequiredLocationGranularity) {
        const Granularity before = fRequiredLocationGranularity;
        // Worked out from the clients that remain, from finest to coarsest, ending at -1 when no
        // position client is left. This relies on the count no longer including the client that is
        // leaving.
        fRequiredLocationGranularity = clientsOf(kNotificationLocation)       ? 2
                                       : clientsOf(kNotificationLocationFine)   ? 1
                                       : clientsOf(kNotificationLocationCoarse) ? 0
                                                                                : -1;
        GXLOG(kCategory, kGXLogStatus, "Unregistered for notification %d; new required location granularity is %d",
              notification, fRequiredLocationGranularity);
        if (before != fRequiredLocationGranularity) {
          // Going from 2 to 1 first stops the providers with threshold 2 and leaves the active
          // level at 1.
          stopLocation(fRequiredLocationGranularity);
          // Without this reset startLocation would return at once, as the level already matches.
          // From -1 it goes through the remaining providers again, which also brings back those
          // that stopLessDesirableProviders had stopped in favour of a better one now gone. When
          // the requirement is -1 itself, startLocation returns at once and everything stays
          // stopped.
          fActiveLocationGranularity = -1;
          startLocation(fRequiredLocationGranularity);
        }
      }
      GXLOG(kCategory, kGXLogStatus, "After unregister, required granularity is %d; active granularity is %d",
            fRequiredLocationGranularity, fActiveLocationGranularity);
      propagate(false);
      break;
    }
    case kNotificationLocationSpectator:
    case kNotificationLocationBystander:
    case kNotificationLocationInfo:
    case kNotificationLocationUnfiltered:
      for (LocationProvider handle : fOrder) {
        GXLOG(kCategory, kGXLogStatus, "unregistering notification %d with %s location provider", notification,
              fProviders[handle].name.c_str());
        fSubscriptions[handle]->unregisterForNotification(notification);
      }
      break;
    case kNotificationNavigation:
      if (LocationProvider gps = handleOfService(kGps)) fSubscriptions[gps]->unregisterForNotification(notification);
      propagate(false);
      break;
    case kNotificationLocationBatched:
      if (LocationProvider gps = handleOfService(kGps)) {
        // While batch clients remain, the GPS registration is kept and only its mode is refreshed;
        // dropping it would end the batches of the others.
        if (clientsOf(kNotificationLocationBatched) > 0) {
          RegInfo info;
          info.operatingMode = getMinimumOperatingMode(kNotificationLocationBatched);
          fSubscriptions[gps]->updateRegistrationInfo(kNotificationLocationBatched, info);
        } else {
          fSubscriptions[gps]->unregisterForNotification(notification);
        }
      }
      break;
    case kNotificationMapMatching:
      GXLOG(kCategory, kGXLogStatus, "GXMM, RunMapMatching is turned off");
      fRunMapMatching = false;
      fFilterController->resetMapMatching();
      fFilterController->stopMapMatching();
      break;
    case kNotificationWifiLocationBatched:
      if (LocationProvider wifi = handleOfService(kWifi)) fSubscriptions[wifi]->unregisterForNotification(notification);
      break;
    default:
      break;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Starting and stopping

void GXLocationController::startLocation(Granularity g) {
  // Covers repeated calls and the call with -1, neither of which has anything to start.
  if (fActiveLocationGranularity >= g) return;
  GXLOG(kCategory, kGXLogStatus, "Starting all location providers up to threshold %d, desiredAccuracy, %.1lf", g,
        getDesiredAccuracy());
  Granularity level = g;
  // Climbs until some level has a provider to start or 2 is reached. In conformance mode start
  // sets up only the GPS and Crowfoot, both with threshold 2, so a coarse request finds nothing at
  // 0 and at 1 and starts them at 2. Without the climb that client would wait for a provider that
  // does not exist here.
  while (true) {
    bool started = false;
    for (LocationProvider handle : fOrder) {
      ProviderClient& r = fProviders[handle];
      // The lower bound leaves out providers that the active level already covers, so raising 0 to
      // 1 registers only with those of threshold 1.
      if (fActiveLocationGranularity < r.threshold && r.threshold <= level) {
        startLocation(handle);
        started = true;
      } else {
        GXLOG(kCategory, kGXLogStatus,
              "Not starting %s location provider; doesn't meet threshold requirements "
              "(fRequiredLocationGranularity=%d, fActiveLocationGranularity=%d)",
              r.name.c_str(), fRequiredLocationGranularity, fActiveLocationGranularity);
      }
    }
    if (started || level >= 2) break;
    ++level;
  }
  const double t = now();
  // Starting from nothing arms the catch-all timer. When climbing from 0 or 1, a timer due sooner
  // is pushed back to give the new providers the full grace period, while a later or disarmed one
  // is left alone: kNever is not below the limit.
  if (fActiveLocationGranularity == -1 ||
      ((fActiveLocationGranularity == 0 || fActiveLocationGranularity == 1) &&
       unavailableTimerFireTime() < t + kUnavailableGrace)) {
    setUnavailableTimer(t + kUnavailableGrace);
  }
  // Records the level reached, which may be above g; stopLocation needs the real one to find what
  // is running.
  fActiveLocationGranularity = level;
}

void GXLocationController::stopLocation(Granularity g) {
  // Nothing lies above 2, and at or above the active level there is nothing to stop.
  if (g == 2 || g >= fActiveLocationGranularity) return;
  GXLOG(kCategory, kGXLogStatus, "Stopping all location providers above threshold %d", g);
  for (LocationProvider handle : fOrder) {
    ProviderClient& r = fProviders[handle];
    if (g < r.threshold && r.threshold <= fActiveLocationGranularity) stopLocation(handle);
  }
  // With no level left there is no one to tell about a lost or expired location, so neither timer
  // may go on to fire.
  if (g == -1) {
    setUnavailableTimer(kNever);
    setLifespanTimer(kNever);
  }
  fActiveLocationGranularity = g;
}

// Registers with one provider and marks it active. The caller holds fMutex and keeps
// fActiveLocationGranularity up to date, since restartLessDesirableProviders uses this method
// without changing the level.
void GXLocationController::startLocation(LocationProvider provider) {
  ProviderClient* r = record(provider);
  if (!r) return;
  auto& sub = fSubscriptions[provider];
  RegInfo info;
  info.desiredAccuracy = getDesiredAccuracy();
  GXLOG(kCategory, kGXLogStatus,
        "CLIENT: startLocation, registerForNotification, start reg info, client, %p, desiredAccuracy, %.1lf, name, %s",
        static_cast<void*>(sub.get()), info.desiredAccuracy, r->name.c_str());
  const bool gps = r->serviceName == kGps;
  if (fGpsConformanceTestMode) {
    GXLOG(kCategory, kGXLogStatus, "registering %s location provider as a bystander only", r->name.c_str());
    // As a bystander the controller still receives this provider's fixes, which
    // onProviderNotification treats in the same way as normal ones.
    sub->registerForNotification(kNotificationLocationBystander);
  } else {
    if (gps) {
      // Only the GPS gets a mode; for the other providers the field keeps its default.
      info.operatingMode = getMinimumOperatingMode(kNotificationLocation);
      GXLOG(kCategory, kGXLogStatus, "starting %s location provider in mode %d", r->name.c_str(), info.operatingMode);
    }
    sub->registerForNotification(kNotificationLocation, info);
    sub->registerForNotification(kNotificationLocationUnavailable, info);
  }
  if (gps) sub->registerForNotification(kNotificationSignalQuality);
  if (r->serviceName == kAccessory) {
    sub->registerForNotification(kNotificationVehicleSpeed);
    sub->registerForNotification(kNotificationVehicleHeading);
  }
  r->active = true;
  // A provider just started counts as available until it says otherwise. notifyLocationUnavailable
  // depends on this: providers it has restarted keep the clients from being told that location is
  // lost.
  r->unavailable = false;
  // Queues the work that follows from a change of active providers; the technology status below
  // goes to clients directly.
  signalSources();
  NotificationData data;
  data.technologyStatus = {r->type, true};
  notifyClientsWithData(kNotificationTechnologyStatus, data, false, -1, false);
}

void GXLocationController::stopLocation(LocationProvider provider) {
  ProviderClient* r = record(provider);
  if (!r) return;
  auto& sub = fSubscriptions[provider];
  if (fGpsConformanceTestMode) {
    GXLOG(kCategory, kGXLogStatus, "Unregistering %s location provider as bystander", r->name.c_str());
    sub->unregisterForNotification(kNotificationLocationBystander);
  } else {
    GXLOG(kCategory, kGXLogStatus, "stopping %s location provider", r->name.c_str());
    sub->unregisterForNotification(kNotificationLocation);
    sub->unregisterForNotification(kNotificationLocationUnavailable);
    if (r->serviceName == kGps) sub->unregisterForNotification(kNotificationSignalQuality);
    if (r->serviceName == kAccessory) {
      sub->unregisterForNotification(kNotificationVehicleSpeed);
      sub->unregisterForNotification(kNotificationVehicleHeading);
    }
    r->active = false;
    // Keeps a stopped provider out of the availability check in notifyLocationUnavailable.
    r->unavailable = true;
    const double t = now();
    // A fix without expiry relied on its provider to end it, and a stopped provider no longer
    // will. Stamped now with lifespan 0, it is no longer alive in the strict sense and expires as
    // soon as the clock moves on.
    if (r->lastLocation.lifespan < 0) {
      r->lastLocation.timestamp = t;
      r->lastLocation.lifespan = 0;
      GXClientLocation stored;
      // The published copy gets the same treatment, but only if its type matches this provider's,
      // so that another provider's location is not cut short.
      if (getLastLocation(stored) && stored.horizontalAccuracy > 0 && stored.type == r->type) {
        stored.timestamp = t;
        stored.lifespan = 0;
        // LocationUnfiltered keeps the provider's own fix, which a later
        // unfiltered client is to be handed.
        storePublishedLocation(stored);
      }
      // Makes onLifespanTimer run almost at once and look for a replacement among the other
      // records, since the location that clients hold has just lost its source.
      if (provider == fCurrentProvider) setLifespanTimer(t);
    }
  }
  signalSources();
  NotificationData data;
  data.technologyStatus = {r->type, false};
  notifyClientsWithData(kNotificationTechnologyStatus, data, false, -1, false);
}

void GXLocationController::stopLessDesirableProviders(int8_t level) {
  GXLOG(kCategory, kGXLogStatus, "Stopping all location providers that are worse than kDynamicLocationProvider %d",
        level);
  for (LocationProvider handle : fOrder) {
    ProviderClient& r = fProviders[handle];
    // Works on rank only. Providers without a rank, such as UnifiedCell and nmea, go on running
    // beside a better one and remain as a fallback.
    if (r.active && r.dynamicLevel != kDynamicLocationProviderNone && r.dynamicLevel < level) {
      GXLOG(kCategory, kGXLogStatus, "got better location provider %d, stopping worse location provider %d", level,
            r.dynamicLevel);
      stopLocation(handle);
    }
  }
}

void GXLocationController::restartLessDesirableProviders(int8_t level) {
  GXLOG(kCategory, kGXLogStatus, "lost location from kDynamicLocationProvider=%d, restarting all worse providers",
        level);
  for (LocationProvider handle : fOrder) {
    ProviderClient& r = fProviders[handle];
    // Only those the current granularity runs at all.
    if (!r.active && r.dynamicLevel < level && r.threshold <= fActiveLocationGranularity) {
      GXLOG(kCategory, kGXLogStatus, "restarting worse location provider kDynamicLocationProvider=%d",
            r.dynamicLevel);
      startLocation(handle);
    }
  }
}

// ---------------------------------------------------------------------------
// Lifecycle

void GXLocationController::start() {
  // The lock covers the whole setup, so a provider that delivers while the loop is running waits
  // until the tables are complete.
  GXMutexGuard guard(fMutex);
  signalSources();
  std::set<std::string> wanted;
  // In conformance mode the set holds only the GPS and Crowfoot, which are added below for both
  // modes.
  if (!fGpsConformanceTestMode) {
    wanted.insert("GXWifiLocationProvider");
    const int32_t hw = GXPlatformInfo::instance().getHardwareType();
    GXLOG(kCategory, kGXLogStatus, "CELL_LOC: hwType, %d", hw);
    if (hw == 4) {
      GXLOG_ERROR("CELL_LOC: hardware type %d is no longer supported", hw);
    } else if (!hasCellProvider(hw)) {
      GXLOG(kCategory, kGXLogStatus, "CELL_LOC: no cell location provider for this HW %d", hw);
    } else {
      GXLOG(kCategory, kGXLogStatus, "CELL_LOC: choosing GXUnifiedCellLocationProvider!!!");
      wanted.insert("GXUnifiedCellLocationProvider");
    }
    bool skyhook = false;
    GXDaemonSettings::instance()->get("SkyhookWiFi", skyhook, -1);
    if (skyhook) wanted.insert("GXSkyhookLocationProvider");
    wanted.insert("GXNmeaLocationProvider");
    wanted.insert("GXAccessoryLocationProvider");
    wanted.insert("GXSimulatedLocationProvider");
  }
  wanted.insert("GXGpsController");
  wanted.insert("GXCrowfootLocationProvider");

  for (const ProviderEntry& entry : kProviders) {
    // A service that already has a handle is skipped, so a second call adds only what could not be
    // fetched before and creates no duplicate records.
    if (!wanted.count(entry.serviceName) || handleOfService(entry.serviceName) != 0) continue;
    // The pointer serves only as a test that the provider exists; the subscription below goes by
    // service name.
    GXLocationProvider* provider = fetchProvider(entry.serviceName);
    if (!provider) continue;
    const LocationProvider handle = fNextHandle++;
    ProviderClient r;
    r.serviceName = entry.serviceName;
    r.name = entry.name;
    r.type = entry.type;
    r.threshold = entry.threshold;
    r.dynamicLevel = entry.dynamicLevel;
    fProviders[handle] = r;
    fHandles[entry.serviceName] = handle;
    // Fixes the order in which later loops visit the providers. When onLifespanTimer issues
    // several kept fixes, this decides which one is judged first.
    fOrder.push_back(handle);
    fSubscriptions[handle] = std::make_unique<GXLocationProvider_Type::Client>(
        entry.serviceName, fSilo,
        [handle, weak = fWeak.weak()](int32_t, const Notification& n, const NotificationData& d, void*) {
          if (auto* self = weak.get()) self->onProviderNotification(handle, n, d);
        },
        this);
    // Comes last, when the record, handle and order entry exist: onProviderNotification drops
    // anything whose handle has no record. No fixes are asked for yet; that happens in
    // startLocation.
    fSubscriptions[handle]->start();
  }
}

void GXLocationController::shutdown() {
  GXLocationProvider::shutdown();
  GXMutexGuard guard(fMutex);
  fUnavailableTimer->invalidate();
  fLifespanTimer->invalidate();
  // Ends the sleep, wake and client manager callbacks, which carry a raw pointer to this
  // controller.
  fStatusClient.reset();
  for (LocationProvider handle : fOrder) {
    GXLOG(kCategory, kGXLogStatus, "shutting down %s location provider", fProviders[handle].name.c_str());
    if (fSubscriptions[handle]) fSubscriptions[handle]->shutdown();
    // The map entry stays with a null pointer, so code that can run after shutdown has to test the
    // pointer and not just the handle.
    fSubscriptions[handle].reset();
  }
}

// Forgets the fixes held so far, so that real and simulated ones are never weighed against each
// other.
void GXLocationController::setSimulationEnabled(bool enabled) {
  GXMutexGuard guard(fMutex);
  GXLOG(kCategory, kGXLogStatus, "Setting simulation to %d for all location providers", enabled);
  for (LocationProvider handle : fOrder) {
    fProviders[handle].lastLocation = GXClientLocation();
    if (fSubscriptions[handle]) fSubscriptions[handle]->setSimulationEnabled(enabled);
  }
  clearNotification(kNotificationLocation);
  clearNotification(kNotificationLocationUnavailable);
  // The records were emptied above, so neither provider may remain as the yardstick for new fixes;
  // the next fix that passes becomes current without a comparison.
  fCurrentProvider = 0;
  fMostConfidentProvider = 0;
}

void GXLocationController::notifyClientsWithData(const Notification& notification, const NotificationData& data,
                                                 bool keep, int32_t /*client*/, bool /*simulated*/) {
  // Published positions pass through here, which makes it the one place that ties the lifespan
  // timer to what clients hold.
  if (notification == kNotificationLocation) {
    const GXClientLocation& l = data.location;
    logPublishedFix(l, data.locationPrivate.timestampGps);
    if (l.lifespan < 0) {
      setLifespanTimer(kNever);
    } else {
      // A fix stamped 1000 with lifespan 60 sets the timer for 1060. One that has already expired
      // is still sent, with a warning, and its timer fires almost at once.
      const double expiry = l.timestamp + l.lifespan;
      const double t = now();
      if (expiry < t) {
        GXLOG(kCategory, kGXLogWarning, "Notifying clients of an already-expired location (from %.3fs ago)",
              t - expiry);
      }
      setLifespanTimer(expiry);
    }
  }
  GXLocationProvider::notifyClientsWithData(notification, data, keep, -1, false);
}

float GXLocationController::getDesiredAccuracy() {
  // Callers such as propagate and startLocation already hold this mutex, so it has to allow the
  // same thread to lock it again.
  GXMutexGuard guard(fMutex);
  const int location = clientsOf(kNotificationLocation);
  const int fine = clientsOf(kNotificationLocationFine);
  const int coarse = clientsOf(kNotificationLocationCoarse);
  // The most demanding client decides: a fine and a coarse client together give 100 m, and any
  // full client gives 1 m. With no position client the result is -1.
  const float accuracy = location ? 1.0f : fine ? 100.0f : coarse ? 1000.0f : -1.0f;
  GXLOG(kCategory, kGXLogStatus, "CLIENT: clients, %d, %d, %d, desiredAccuracy, %.1lf", location, fine, coarse,
        static_cast<double>(accuracy));
  return accuracy;
}

// Adds to the caller's set without clearing it, so types already in it remain. The result is true
// even when no provider is active.
bool GXLocationController::getTechnologiesInUse(std::set<int32_t>& types) {
  GXMutexGuard guard(fMutex);
  for (const auto& [handle, r] : fProviders) {
    if (r.active) types.insert(r.type);
  }
  return true;
}

bool GXLocationController::isAnyProviderActive() {
  GXMutexGuard guard(fMutex);
  // The value last announced, not a fresh count. checkActiveProviders updates it from a queued
  // block, so it can lag just after a start or stop.
  return fAnyProviderActive;
}

void GXLocationController::setMapMatchingRouteHints(const std::shared_ptr<GXMapMatchingRouteHints>& hints) {
  if (!fDisableMapMatchingRouteHints) fFilterController->setMapMatchingRouteHints(hints);
}

void GXLocationController::getMapMatchingUsage(const std::shared_ptr<GXMapMatchingUsageQuery>& query) {
  fFilterController->getMapMatchingUsage(query);
}

void GXLocationController::getMapMatchingMetric(GXDaemonStats_Type::LocationMapMatching& record) {
  GXMutexGuard guard(fMutex);
  GXMapMatchingEngine* engine = fFilterController->mapMatchingEngine();
  // When map matching is not running the record is left as the caller filled it.
  if (engine == nullptr || !engine->isRunning()) return;
  engine->getMetric(record.attempts, record.noMatch, record.noData);
}

void GXLocationController::clearAllVodeduzuZata() {
  // The caller must hold the lock: the published location, the filters and the records have to be
  // emptied together, or a fix arriving in between would be compared with half-cleared state.
  GXASSERT(fMutex.isLockedByCurrentThread());
  GXLOG(kCategory, kGXLogWarning, "Clearing all location data from the controller");
  clearLastLocation();
  fFilterController->clearAll();
  fFilterController->resetMapMatching();
  for (auto& [handle, r] : fProviders) r.lastLocation = GXClientLocation();
  // Their fixes are gone: an emptied record has no expiry, so a provider
  // left current would hold every fix of confidence 0 (the GPS's) off as
  // coarser until it delivered again itself.
  fCurrentProvider = 0;
  fMostConfidentProvider = 0;
}

void GXLocationController::onManagerNotification(int32_t notification) {
  GXMutexGuard guard(fMutex);
  if (notification == GXClientManager_Type::kNotificationLocationServicesStatus) {
    GXLOG(kCategory, kGXLogWarning, "Location Services state changed, clearing local cache");
    clearAllVodeduzuZata();
  } else if (notification == GXClientManager_Type::kNotificationReset) {
    GXLOG(kCategory, kGXLogWarning, "Location Services reset, clearing local cache");
    clearAllVodeduzuZata();
  }
}

void GXLocationController::onStatusNotification(uint32_t notification) {
  GXMutexGuard guard(fMutex);
  // Neither timer may run during sleep: fixes can fail to arrive without the location being lost,
  // and clients would be told so wrongly.
  if (notification == 2) {
    if (fActiveLocationGranularity != -1) {
      GXLOG(kCategory, kGXLogStatus, "Device going to sleep, stop location unavailable timer");
      setUnavailableTimer(kNever);
      setLifespanTimer(kNever);
    }
  } else if (notification == 3) {
    if (fActiveLocationGranularity != -1) {
      // Providers get a fresh grace period after waking. The lifespan timer is not restored here;
      // the next published fix sets it.
      const double fire = now() + kUnavailableGrace;
      setUnavailableTimer(fire);
      GXLOG(kCategory, kGXLogStatus, "Device wake setting location unavailable timer to fire at %.3f", fire);
    }
  } else {
    GXLOG(kCategory, kGXLogWarning, "Unhandled status notification %u", notification);
  }
}

// ---------------------------------------------------------------------------
// Sources

void GXLocationController::signalSources() {
  // The flags merge bursts of changes. Lowering the granularity may stop and restart many
  // providers in one call, yet queues each block only once. Callers hold fMutex, which also guards
  // the flags.
  if (!fTechStatusPending) {
    fTechStatusPending = true;
    fSilo->async([weak = fWeak.weak()] {
      if (auto* self = weak.get()) self->sendTechStatusNotification();
    });
  }
  if (!fCheckActivePending) {
    fCheckActivePending = true;
    fSilo->async([weak = fWeak.weak()] {
      if (auto* self = weak.get()) self->checkActiveProviders();
    });
  }
}

void GXLocationController::sendTechStatusNotification() {
  GXMutexGuard guard(fMutex);
  // Cleared before the post, under the lock, so a change that comes afterwards queues another one
  // and is not lost.
  fTechStatusPending = false;
  GXLOG(kCategory, kGXLogStatus, "Posting tech status change notification");
  plat::SystemNotificationCenter::shared().post("com.zarvo.geofixd.techstatus");
}

void GXLocationController::checkActiveProviders() {
  GXMutexGuard guard(fMutex);
  fCheckActivePending = false;
  bool any = false;
  for (const auto& [handle, r] : fProviders) any = any || r.active;
  // Only a change is announced. Because the check runs later from the silo, providers stopped and
  // started again within one call leave the answer as it was, and clients see no flicker.
  if (any == fAnyProviderActive) return;
  // Stored before clients are notified, so a client that calls isAnyProviderActive in response
  // reads the new value.
  fAnyProviderActive = any;
  GXLOG(kCategory, kGXLogStatus, "Notifying clients of providers active update to %d", any);
  NotificationData data;
  data.active = any;
  notifyClientsWithData(kNotificationActive, data, false, -1, false);
}

// ---------------------------------------------------------------------------
// Fixes

void GXLocationController::onProviderNotification(LocationProvider provider, Notification notification,
                                                  const NotificationData& data) {
  GXMutexGuard guard(fMutex);
  ProviderClient* r = record(provider);
  // A handle without a record has nothing to be judged by, so its notification is dropped.
  if (!r) return;
  switch (notification) {
    case kNotificationLocation:
    case kNotificationLocationSpectator:
    case kNotificationLocationBystander:
      // Sent before any check, so unfiltered clients also see the fixes that are rejected further
      // on. It is kept as well, for clients that register later.
      notifyClientsWithData(kNotificationLocationUnfiltered, data, true, -1, false);
      logFix("GX-unfiltered", data.location, 0, true, data.locationPrivate.timestampGps);
      // Must come before notifyLocation: shouldNotify judges the fix in the record, not the one in
      // data, and would otherwise weigh the provider's previous fix.
      r->lastLocation = data.location;
      notifyLocation(provider, data);
      break;
    case kNotificationLocationUnavailable:
      notifyLocationUnavailable(provider);
      break;
    case kNotificationWifiLocationBatched:
      notifyClientsWithData(notification, data, false, -1, false);
      break;
    case kNotificationSignalQuality:
      if (r->serviceName == kGps) {
        // The quality only feeds the filters; it is not passed on to clients from here.
        fFilterController->onGpsSignalQuality(data.signalQuality.quality);
        GXLOG(kCategory, kGXLogStatus, "Got notification signal quality: %d", data.signalQuality.quality);
      }
      break;
    case kNotificationVehicleHeading:
      if (r->serviceName == kAccessory) notifyClientsWithData(notification, data, true, -1, false);
      break;
    case kNotificationVehicleSpeed:
      if (r->serviceName == kAccessory) {
        bool publish = false;
        double speed = -1;
        // The filter controller combines this speed with the one from fixes and decides through
        // publish whether clients get a value; the timestamp remains that of the report.
        fFilterController->updateVehicleSpeed(data.vehicleSpeed.timestamp, data.vehicleSpeed.speed, publish, speed);
        if (publish) {
          NotificationData out;
          out.vehicleSpeed = {speed, data.vehicleSpeed.timestamp};
          notifyClientsWithData(kNotificationVehicleSpeed, out, true, -1, false);
        }
      }
      break;
    default:
      break;
  }
}

void GXLocationController::gpsOdometerHelper(const NotificationData& data) {
  const GXClientLocation& l = data.location;
  if (l.type != kGXLocationTypeGPS && l.type != kGXLocationTypeGPSCoarse) return;
  const GXClientLocationPrivate& p = data.locationPrivate;
  GXLOG(kCategory, kGXLogStatus,
        "GPSODOM,timestamp,%.3lf,timestampGps,%.3lf,odometer,%.3lf,deltaDist,%.3lf,deltaDistUnc,%.3lf,lat,%.8lf,lon,"
        "%.8lf,hunc,%.3lf,alt,%.3lf,vunc,%.3lf,speed,%.3lf,sunc,%.3lf,course,%.3lf,cunc,%.3lf",
        l.timestamp, p.timestampGps, p.odometer, p.deltaDistance, p.deltaDistanceAccuracy, l.coordinate.latitude,
        l.coordinate.longitude, l.horizontalAccuracy, l.altitude, l.verticalAccuracy, l.speed, l.speedAccuracy,
        l.course, l.courseAccuracy);
  // Needs either a batch of two or more locations or all three odometer values. A negative value
  // marks a missing one, so a distance of 0 still counts.
  if ((data.batchedLocations && data.batchedLocations->count() >= 2) ||
      (p.odometer >= 0 && p.deltaDistance >= 0 && p.deltaDistanceAccuracy >= 0)) {
    notifyClientsWithData(kNotificationOdometerBuffered, data, true, -1, false);
  }
}

bool GXLocationController::notifyLocation(LocationProvider provider, const NotificationData& data) {
  GXASSERT(fMutex.isLockedByCurrentThread());
  // A working copy: the integrity monitor may change it, while data keeps what the provider sent.
  GXClientLocation fix = data.location;
  if (!fDisableIntegrityMonitoring) {
    // True means the monitor refuses the fix. With fNotifyAllLocations set the refusal is only
    // logged and the fix goes on, as with the later checks.
    if (fFilterController->integrityMonitor().updateIM(fix)) {
      GXLOG(kCategory, kGXLogStatus, "location rejected by integrity monitor,%d,%.8lf,%.8lf", fix.type,
            fix.coordinate.latitude, fix.coordinate.longitude);
      if (!fNotifyAllLocations) return false;
    }
  }
  // Placed before the arbitration, so a GPS fix that loses to another provider still counts for
  // the odometer.
  gpsOdometerHelper(data);
  const bool accepted = shouldNotify(now(), provider, data);
  if (!accepted && !fNotifyAllLocations) return false;

  bool kfAccepted = false;
  GXClientLocation filtered;
  if (accepted) {
    // Only accepted fixes feed the filter. Those let through by fNotifyAllLocations alone are
    // published but do not disturb its estimate.
    kfAccepted = fFilterController->updateKalmanFilter(fix);
    if (kfAccepted) {
      fFilterController->getKalmanFilteredLocation(filtered);
      if (filtered.horizontalAccuracy > 0) logFix("GX-filtered", filtered, 0, true, data.locationPrivate.timestampGps);
    } else if (fUseLocationKFAsDefaultProvider) {
      GXLOG(kCategory, kGXLogStatus, "location rejected by KF,%d,%.8lf,%.8lf", fix.type, fix.coordinate.latitude,
            fix.coordinate.longitude);
      if (!fNotifyAllLocations) return false;
    }
  }

  NotificationData out = data;
  // The monitor may have changed integrity and accuracy, so these two come from the working copy
  // and the rest from the provider's data.
  out.location.integrity = fix.integrity;
  out.location.horizontalAccuracy = fix.horizontalAccuracy;
  if (kfAccepted && fUseLocationKFAsDefaultProvider) {
    if (filtered.horizontalAccuracy > 0) {
      out.location = filtered;
    } else {
      GXLOG_ERROR("Notifying using location KF; but no location available!");
    }
  }
  // Replaces the accuracy of the filtered fix too; a negative setting leaves the value alone. It
  // comes after the arbitration, so it has no influence on which provider wins.
  if (fForcedHorizontalAccuracy >= 0) out.location.horizontalAccuracy = fForcedHorizontalAccuracy;
  // Saved before map matching, which may move the coordinate and course, so that clients can still
  // read the unmatched values.
  out.location.rawCoordinate = out.location.coordinate;
  out.location.rawCourse = out.location.course;
  if (fEnableMapMatching && (fRunMapMatching || fForceMapMatching)) {
    if (fFilterController->mapMatch(out.location, out.locationPrivate)) {
      logFix("GX-mapmatched", out.location, 1, true, out.locationPrivate.timestampGps);
    }
  }
  // Tests the type of the outgoing fix, after the filter may have replaced it. The value -1 marks
  // speed and course as not valid.
  if (out.location.type == kGXLocationTypeWiFi) {
    out.location.speed = -1;
    out.location.speedAccuracy = -1;
    out.location.course = -1;
    out.location.courseAccuracy = -1;
  }
  // Also sets the lifespan timer from this fix, through the override of notifyClientsWithData.
  notifyClientsWithData(kNotificationLocation, out, true, -1, false);
  bool publishSpeed = false;
  double vehicleSpeed = -1;
  fFilterController->updateVehicleSpeedWithLocation(out.location, publishSpeed, vehicleSpeed);
  if (publishSpeed) {
    NotificationData speed;
    speed.vehicleSpeed = {vehicleSpeed, out.location.timestamp};
    notifyClientsWithData(kNotificationVehicleSpeed, speed, true, -1, false);
  }
  return accepted || fNotifyAllLocations;
}

bool GXLocationController::shouldNotify(double t, LocationProvider provider, const NotificationData& data) {
  // Judges the provider's stored fix and, for an active provider, also updates the rest of the
  // state: most confident provider, catch-all timer, running providers and current provider.
  // Calling it is therefore more than a question, and it belongs once to each fix.
  ProviderClient* P = record(provider);
  if (!P) return false;
  const bool sleeping = isSleeping();
  // During sleep only providers the controller started itself may deliver.
  if (sleeping && !P->active) return false;
  ProviderClient* C = record(fCurrentProvider);
  // A reference into the record, so the stamp corrected below is also what later comparisons with
  // this provider will read.
  GXClientLocation& p = P->lastLocation;
  if (C && fCurrentProvider != provider && !P->active) {
    const GXClientLocation& c = C->lastLocation;
    // An inactive provider must be finer than the current one to be heard while the current fix is
    // fresh. With Wi-Fi current (threshold 1), an inactive skyhook (1) is ignored but an inactive
    // GPS (2) goes on. Threshold 0 is ignored in any case.
    if ((P->threshold <= C->threshold && ageOf(c, t) < c.lifespan) || P->threshold <= 0) {
      GXLOG(kCategory, kGXLogStatus, "Got location <+%.8f,%+.8f> for non-active location provider %s; ignoring",
            data.location.coordinate.latitude, data.location.coordinate.longitude, P->name.c_str());
      return false;
    }
  }
  if (p.timestamp > t) {
    GXLOG(kCategory, kGXLogWarning, "Got future location <+%.8f,%+.8f> from provider %s (age %.3fs); correcting to %.3fs",
          p.coordinate.latitude, p.coordinate.longitude, P->name.c_str(), t - p.timestamp, 0.0);
    p.timestamp = t;
  }
  if (expired(p, t)) {
    GXLOG_ERROR("Got expired location <+%.8f,%+.8f> from provider %s (age %.3fs lifespan %.3fs); ignoring",
                p.coordinate.latitude, p.coordinate.longitude, P->name.c_str(), t - p.timestamp, p.lifespan);
    return false;
  }
  if (P->active) {
    ProviderClient* M = record(fMostConfidentProvider);
    // Ties go to the newcomer, so among equally confident providers the latest one is the
    // reference. An expired reference is replaced whatever its confidence, or it could block fixes
    // long after it stopped being true.
    if (!M || (fMostConfidentProvider != provider && M->lastLocation.confidence <= p.confidence) ||
        expired(M->lastLocation, t)) {
      fMostConfidentProvider = provider;
      GXLOG(kCategory, kGXLogStatus, "current most confident provider is %s at %d", P->name.c_str(), p.confidence);
    }
  }
  // With no current provider there is nothing to compare with, and the fix stands.
  bool decision = true;
  const double accP = comparisonAccuracy(p);
  if (C) {
    const GXClientLocation& c = C->lastLocation;
    const bool cExpired = expired(c, t);
    // A provider may replace its own fix freely, and an expired one can be replaced by anybody.
    // The only check left is against the most confident provider.
    if (fCurrentProvider == provider || cExpired) {
      ProviderClient* M = record(fMostConfidentProvider);
      if (M && fMostConfidentProvider != provider) {
        const GXClientLocation& m = M->lastLocation;
        const double accM = comparisonAccuracy(m);
        const double d = fDistanceCalc->calculateDistance(p, m);
        // All limits must be exceeded, the last one allowing for travel at 50 m/s. With accuracies
        // of 100 and 500 m and 20 km between the fixes, one taken 60 s later is discarded, as the
        // limits are 400, 5000, 2000 and 3000 m. Taken 600 s later it stands, since 30 km could
        // have been covered.
        if (d > 4 * accM && d > 5000 && d > 4 * accP && d > 50 * (p.timestamp - m.timestamp)) {
          GXLOG(kCategory, kGXLogWarning,
                "new %s location <+%.8f,%+.8f> acc %.2f conf %d conflicts with confident %s location <+%.8f,%+.8f> "
                "acc %.2f conf %d from %.3fs ago (distance %.2fm)- discarding",
                P->name.c_str(), p.coordinate.latitude, p.coordinate.longitude, accP, p.confidence, M->name.c_str(),
                m.coordinate.latitude, m.coordinate.longitude, accM, m.confidence, t - m.timestamp, d);
          decision = false;
        }
      }
    } else {
      const double accC = comparisonAccuracy(c);
      const double d = fDistanceCalc->calculateDistance(p, c);
      const char* verdict = nullptr;
      int level = kGXLogStatus;
      // Higher confidence wins if the fix is at least as fine, or if it is coarser but far away.
      // With 1000 m accuracy against a current 50 m, a distance of 6 km passes both limits, 5000
      // and 4000 m, and replaces the current fix. At 3 km the two are taken to agree, and the
      // finer one stays.
      if (p.confidence > c.confidence) {
        if (accP <= accC) {
          decision = true;
        } else if (d > 5000 && d > 4 * accP) {
          decision = true;
          verdict = "conflicts with current";
          level = kGXLogWarning;
        } else {
          decision = false;
          verdict = "is coarser and agrees with current";
        }
      } else if (accP < accC) {
        // A finer fix of equal or lower confidence wins unless it lies too far off. Against a
        // current fix of 2000 m the limit is 8000 m, so 6 km away is accepted and 9 km is not.
        if (d >= 5000 && d >= 4 * accC) {
          decision = false;
          verdict = "conflicts with current";
          level = kGXLogWarning;
        }
      } else {
        // Equal accuracy ends here too, so the current provider keeps its place on a tie. That
        // happens between a GPS fix of 65 m and a Wi-Fi one of 30 m, which counts as 65.
        decision = false;
        verdict = "is coarser than current";
      }
      if (verdict) {
        GXLOG(kCategory, level,
              "new %s location <+%.8f,%+.8f> acc %.2f conf %d %s %s location <+%.8f,%+.8f> acc %.2f conf %d "
              "(distance %.2fm) - %s",
              P->name.c_str(), p.coordinate.latitude, p.coordinate.longitude, accP, p.confidence, verdict,
              C->name.c_str(), c.coordinate.latitude, c.coordinate.longitude, accC, c.confidence, d,
              decision ? "notifying" : "discarding");
      }
    }
  }
  // A provider that the controller did not start can have its fix published, but it does not
  // become current, move the timer or stop any other provider.
  if (!P->active) return decision;

  // From here on the steps also run for a discarded fix: it lost the comparison, but it shows that
  // the provider is working.
  P->unavailable = false;
  if (p.lifespan < 0) {
    // A fix without expiry stays current: only the provider's own
    // LocationUnavailable may end it, not the catch-all timer.
    setUnavailableTimer(kNever);
  } else {
    // Compares with what is left of the current fix: lifespan 60 at age 20 leaves 40, so a new fix
    // with 50 extends the timer and one with 30 does not shorten it.
    const bool longer =
        !C || p.lifespan > C->lastLocation.lifespan - ageOf(C->lastLocation, t);
    // A disarmed timer stays disarmed, because a fix without expiry or a sleeping device may have
    // turned it off.
    if (longer && unavailableTimerFireTime() < kNever) setUnavailableTimer(t + p.lifespan + kUnavailableGrace);
  }
  // Undoes an earlier climb. If coarse clients had Wi-Fi started because nothing came from cell, a
  // cell fix (threshold 0) meets the requirement of 0 and the providers above it are stopped.
  if (P->threshold >= fRequiredLocationGranularity) stopLocation(P->threshold);
  // Only providers no finer than required may stop others by rank; finer ones run just for the
  // moment and must not displace those the clients asked for.
  if (P->threshold <= fRequiredLocationGranularity && fDynamicLocationProviders) {
    if (P->serviceName == kAccessory) {
      GXLOG(kCategory, kGXLogStatus, "got accessory location; stopping everything less preferred");
      stopLessDesirableProviders(kDynamicLocationProviderAccessory);
      if (!decision) return false;
    } else if (P->serviceName == kGps && p.type == kGXLocationTypeGPSCoarse) {
      // A coarse GPS fix does not use the GPS's own rank, so it does not push out other providers
      // the way a full GPS fix does.
      stopLessDesirableProviders(0);
    } else {
      stopLessDesirableProviders(P->dynamicLevel);
    }
  }
  if (!decision) return false;
  // Changes only after a fix has been accepted, so the current provider is one whose fix won a
  // comparison or met none.
  if (fCurrentProvider != provider) {
    GXLOG(kCategory, kGXLogStatus, "changing to provider %s from %s", P->name.c_str(), C ? C->name.c_str() : "(none)");
    fCurrentProvider = provider;
  }
  return decision;
}

bool GXLocationController::notifyLocationUnavailable(LocationProvider provider) {
  GXASSERT(fMutex.isLockedByCurrentThread());
  ProviderClient* P = record(provider);
  if (!P) {
    GXLOG_ERROR("could not find provider from list");
    return false;
  }
  // A stopped provider was already marked unavailable and its fix dealt with in stopLocation, so a
  // late notice changes nothing.
  if (!P->active) {
    GXLOG(kCategory, kGXLogStatus, "Got location unavailable notification for non-active provider %s; ignoring",
          P->name.c_str());
    return false;
  }
  P->unavailable = true;
  GXLOG(kCategory, kGXLogStatus, "Got location unavailable notification for %s location provider", P->name.c_str());
  // Done before the availability check below, because startLocation marks the restarted providers
  // as available and thereby holds back the notice to clients.
  if (fDynamicLocationProviders) restartLessDesirableProviders(P->dynamicLevel);
  const double t = now();
  if (P->lastLocation.lifespan < 0) {
    // Gives an endless fix an end one grace period from now: at age 40 its lifespan becomes 40
    // plus kUnavailableGrace. Adding the age is needed because lifespan counts from the timestamp.
    P->lastLocation.lifespan = ageOf(P->lastLocation, t) + kUnavailableGrace;
    if (provider == fCurrentProvider) setLifespanTimer(t + kUnavailableGrace);
  }
  bool anyAvailable = false;
  bool unbounded = false;
  // Starts at 0 so that the negative lifespan of an endless fix is not taken as the longest;
  // unbounded records that case separately.
  double largest = 0;
  for (LocationProvider handle : fOrder) {
    ProviderClient& r = fProviders[handle];
    if (r.unavailable || r.threshold > fActiveLocationGranularity) continue;
    anyAvailable = true;
    const GXClientLocation& l = r.lastLocation;
    GXLOG(kCategory, kGXLogStatus, "location still available from %s (potentially <%+.8f,%+.8f> lifespan %.3fs age %.3fs)",
          r.name.c_str(), l.coordinate.latitude, l.coordinate.longitude, l.lifespan, t - l.timestamp);
    if (l.horizontalAccuracy >= 0) {
      if (l.lifespan < 0) unbounded = true;
      largest = std::max(largest, l.lifespan);
    }
  }
  if (anyAvailable) {
    // Waits for the longest lifespan among the available providers plus the grace period. With an
    // endless fix among them the timer is left as it is.
    if (!unbounded) setUnavailableTimer(t + largest + kUnavailableGrace);
    return false;
  }
  if (fActiveLocationGranularity <= 0) {
    // Tries the fine providers before giving up on a coarse level. The cast picks the overload
    // that takes a granularity, as the other one takes a provider handle.
    startLocation(static_cast<Granularity>(1));
    return false;
  }
  GXLOG(kCategory, kGXLogStatus, "No location is available from any provider; notifying clients");
  // The notice goes out right now, so the timer must not send it a second time.
  setUnavailableTimer(kNever);
  notifyClientsWithData(kNotificationLocationUnavailable, NotificationData{}, true, -1, false);
  return true;
}

void GXLocationController::onLocationUnavailableTimer() {
  GXMutexGuard guard(fMutex);
  GXLOG(kCategory, kGXLogStatus, "catch-all location unavailable timer fired");
  // One notice for each arming; later fixes or starts decide whether the timer runs again.
  setUnavailableTimer(kNever);
  if (fRequiredLocationGranularity == -1) {
    GXLOG(kCategory, kGXLogStatus, "Location unavailable timer fired, but required granularity is none; ignoring");
    return;
  }
  // Covers a firing that was already under way when sleep turned the timers off.
  if (isSleeping()) {
    GXLOG(kCategory, kGXLogWarning, "Location unavailable fired while sleeping");
    return;
  }
  notifyClientsWithData(kNotificationLocationUnavailable, NotificationData{}, true, -1, false);
  if (clientsOf(kNotificationLocationCoarse) || clientsOf(kNotificationLocationFine) ||
      clientsOf(kNotificationLocation)) {
    // Widens the search to fine providers while position clients remain. It has no effect if level
    // 1 or 2 is already active.
    startLocation(static_cast<Granularity>(1));
  }
}

void GXLocationController::onLifespanTimer() {
  GXMutexGuard guard(fMutex);
  GXLOG(kCategory, kGXLogStatus, "Lifespan timer fired");
  if (fRequiredLocationGranularity == -1) {
    GXLOG(kCategory, kGXLogStatus, "Lifespan timer fired, but required granularity is none; ignoring");
    return;
  }
  const double t = now();
  GXClientLocation stored;
  // The published fix may have been renewed after the timer was set, and is then left alone.
  if (getLastLocation(stored) && t < stored.timestamp + stored.lifespan) {
    GXLOG(kCategory, kGXLogStatus, "Current location is not expired; not searching for alternative locations");
    return;
  }
  // Each kept fix that is still alive is offered again through notifyLocation. With the current
  // fix expired the first suitable one is accepted, and the next ones have to beat it by the usual
  // comparison.
  std::vector<LocationProvider> order = fOrder;
  for (LocationProvider handle : order) {
    ProviderClient* r = record(handle);
    if (!r) continue;
    GXClientLocation& l = r->lastLocation;
    // Leaves out fixes with negative accuracy and those that have reached their lifespan,
    // including the ones stopLocation cut to 0.
    if (l.horizontalAccuracy < 0 || !alive(l, t)) continue;
    const double age = ageOf(l, t);
    // Shortened by the age because the timestamp moves to now below, which keeps the moment of
    // expiry: lifespan 60 at age 10 becomes 50 from now. A negative lifespan stays endless.
    if (l.lifespan > 0) l.lifespan -= age;
    // The device may have moved since, so the radius grows by 20 m for each second, up to 1500 m:
    // 50 m at age 10 becomes 250 m. The record itself is changed, so a later reissue adds to the
    // widened value.
    l.horizontalAccuracy += std::min(20.0 * age, 1500.0);
    l.timestamp = t;
    logFix("GX-lifespanReIssue", l, 0, false, 0.0);
    NotificationData data;
    data.location = l;
    notifyLocation(handle, data);
  }
}

// Runs the block with the controller in its silo and waits for it. Returns false if the service is
// disabled, has no proxy or did not run the block; true says only that the block ran, as the
// pointer handed to it may be null.
bool GXLocationController::doSync(const Block& block) {
  if (!GXServiceVendor::isServiceEnabled("GXLocationController")) return false;
  auto proxy = GXServiceVendor::proxyForService("GXLocationController");
  if (!proxy) return false;
  bool ran = false;
  // The block captures locals by reference, which is valid only because the call does not return
  // before it has run.
  proxy->syncget(&GXLocationControllerProtocol::syncgetDoSync, Block([&](GXLocationController* c) {
                   ran = true;
                   block(c);
                 }));
  return ran;
}

// ---------------------------------------------------------------------------
// Client, protocol and adapter

std::unique_ptr<GXLocationController_Type::Client> GXLocationController_Type::Client::create(
    Callback callback, void* context, std::shared_ptr<GXSilo> silo) {
  return std::make_unique<Client>("GXLocationController", std::move(silo), std::move(callback), context);
}

const GXIntersiloProtocol& GXLocationControllerProtocol::protocol() {
  // Built once on first use and deliberately never deleted, so it stays valid for code that still
  // runs while static objects are destroyed at exit. Each operation sent through a proxy, such as
  // syncgetDoSync in doSync, has its entry here.
  static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXLocationControllerProtocol")
                                           .adopts(GXLocationProviderProtocol::protocol())
                                           .GX_INTERSILO_OP(GXLocationControllerProtocol, doAsync)
                                           .GX_INTERSILO_OP(GXLocationControllerProtocol, doAsyncWithReply)
                                           .GX_INTERSILO_OP(GXLocationControllerProtocol, syncgetDoSync)
                                           .build());
  return p;
}

void GXLocationControllerAdapter::initInSilo(const std::shared_ptr<GXSilo>& silo) {
  initWithInboundProtocol(&GXLocationControllerProtocol::protocol(), &GXNotifierServiceClientProtocol::protocol(),
                          silo);
}

void GXLocationControllerAdapter::beginService() {
  // The controller creates its timers and subscriptions on this silo, so it has to be constructed
  // while running inside it.
  silo()->assertInside();
  adoptNotifier(std::make_unique<GXLocationController>(silo()));
  GXASSERT(notifier() != nullptr);
}

GXLocationController* GXLocationControllerAdapter::adaptee() const {
  // Gives null before beginService has adopted a notifier, or if the notifier is of another type,
  // so callers have to test the result.
  return dynamic_cast<GXLocationController*>(notifier());
}
