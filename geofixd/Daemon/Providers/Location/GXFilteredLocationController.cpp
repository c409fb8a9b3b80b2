/*
 * Stands between location clients and up to two upstream sources, a local and a streamed one, and
 * keeps the upstream subscriptions switched off between fixes as long as the clients' distance
 * filters allow. Registrations decide which source runs and at what level, and
 * checkMinimumDistanceFilter turns the smallest filter into a request interval. An incoming fix is
 * published through shouldNotifyClient and may pause the subscriptions; the request timer then
 * applies the unchanged source state again to resume them. The registration maps record what is on
 * upstream, and the registration, timer and notification entry points take fMutex.
 */
#include "geofixd/Daemon/Providers/Location/GXFilteredLocationController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "geofixd/Daemon/Intersilo/GXDaemonStatus.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Intersilo/GXTimer.h"
#include "geofixd/Daemon/Providers/Location/GXClientManagerSubscriber.h"
#include "geofixd/Daemon/Providers/Location/GXLocationRecordBytes.h"
#include "geofixd/Daemon/Providers/Location/GXStreamLog.h"
#include "geofixd/Shared/GXCommonSystemSettings.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"

using namespace GXLocationProvider_Type;

namespace {
constexpr const char* kCategory = "Generic";
// Ordered from finest to coarsest: startLocationForProvider and offTheFinestLevel take the first
// level that has clients, so the order decides what is asked of a source. hasLocationClients
// passes the length as a literal 3.
constexpr Notification kLevels[] = {kNotificationLocation, kNotificationLocationFine, kNotificationLocationCoarse};

bool isLocationLevel(Notification n) {
  return n == kNotificationLocation || n == kNotificationLocationFine || n == kNotificationLocationCoarse;
}

using GXStreamLog::streamRecord;

// `later` is `earlier` as an upstream hands its kept fix to a client that
// registers again: the same record, stamped as seen now within what was left
// of its lifespan (the expiry kept), or at now when it has no expiry.
bool isRestampedCopy(const GXClientLocation& earlier, const GXClientLocation& later) {
  // The negated comparison also turns away an accuracy that is not a number, and an empty record
  // matches nothing.
  if (!(earlier.horizontalAccuracy >= 0)) return false;
  GXClientLocation a = earlier;
  GXClientLocation b = later;
  // Cleared on both copies because the time and the lifespan are the two fields a restamp changes;
  // the rest is compared as wire bytes, so every other field has to agree exactly.
  a.timestamp = b.timestamp = 0;
  a.lifespan = b.lifespan = 0;
  uint8_t x[GXClientLocationWire::kSize];
  uint8_t y[GXClientLocationWire::kSize];
  GXClientLocationToBytes(a, x);
  GXClientLocationToBytes(b, y);
  if (std::memcmp(x, y, sizeof x) != 0) return false;
  if (earlier.lifespan < 0) return later.lifespan == earlier.lifespan && later.timestamp >= earlier.timestamp;
  // The expiry has to be the same to within a millisecond. A fix stamped 1000 with a lifespan of
  // 60 matches one stamped 1020 with 40, as both expire at 1060; one measured again at 1020 with a
  // lifespan of 60 expires at 1080 and is a new fix.
  return later.lifespan >= 0 && later.lifespan <= earlier.lifespan &&
         std::fabs(later.timestamp + later.lifespan - (earlier.timestamp + earlier.lifespan)) < 1e-3;
}

// A source state as its value and name; one without a name as a bare number.
void writeSourceState(GX::Log::JSON::value_ostream& slot, int32_t state) {
  const char* name = GXFilteredLocationController::locationSourceStateName(state);
  if (!name) {
    slot.write(state);
    return;
  }
  GX::Log::JSON::object_ostream object = slot.object();
  object.write("value", state, "name", name);
}
}  // namespace

const char* GXFilteredLocationController::locationSourceStateName(int32_t state) {
  switch (state) {
    case kLocationSourceStateOff: return "kLocationSourceStateOff";
    case kLocationSourceStateStreamingPreferred: return "kLocationSourceStateStreamingPreferred";
    case kLocationSourceStateStreamingOnly: return "kLocationSourceStateStreamingOnly";
    case kLocationSourceStateLocalPreferred: return "kLocationSourceStateLocalPreferred";
    case kLocationSourceStateLocalOnly: return "kLocationSourceStateLocalOnly";
    default: return nullptr;
  }
}

GXFilteredLocationController::GXFilteredLocationController(std::shared_ptr<GXSilo> silo, Upstream local,
                                                           Upstream streamed, bool streamingDevice)
    : GXLocationProvider("filtered", silo),
      fLocal(std::move(local)),
      fStreamed(std::move(streamed)),
      fStreamingDevice(streamingDevice),
      fLastConfidentLocation(silo, this) {
  for (Notification n : kLevels) fLocalRegistrations[n] = false;
  fStreamedRegistrations = fLocalRegistrations;
  // The modifiers keep the addresses of the client members and not the pointers in them, so they
  // can be built before the clients exist; for the same reason this object has to stay where it
  // is.
  initializeModifierFunctions();
  if (fLocal.createClient) {
    fLocalClient = fLocal.createClient(
        [](int32_t c, const Notification& n, const NotificationData& d, void* context) {
          static_cast<GXFilteredLocationController*>(context)->onLocalLocationNotification(c, n, d);
        },
        this, silo);
  }
  if (fStreamed.createClient) {
    fStreamedClient = fStreamed.createClient(
        [](int32_t c, const Notification& n, const NotificationData& d, void* context) {
          static_cast<GXFilteredLocationController*>(context)->onStreamedLocationNotification(c, n, d);
        },
        this, silo);
  }
  // Without it the cached confident fix outlives a switch-off or a reset of
  // location services and is handed to the next client that registers.
  if (GXServiceVendor::isServiceEnabled(GXClientManagerSubscriber::kService)) {
    fClientManagerClient = std::make_unique<GXClientManagerSubscriber>(
        GXClientManagerSubscriber::kService, silo,
        [](int32_t, const GXClientManager_Type::Notification& n, const GXClientManager_Type::NotificationData& d,
           void* context) {
          auto* self = static_cast<GXFilteredLocationController*>(context);
          if (n == GXClientManager_Type::kNotificationLocationServicesStatus) {
            self->onLocationServicesStatus(d.locationServicesState == kGXLocationServicesEnabled);
          } else if (n == GXClientManager_Type::kNotificationReset) {
            self->onLocationServicesReset();
          }
        },
        this);
    fClientManagerClient->registerForNotification(GXClientManager_Type::kNotificationReset);
    fClientManagerClient->registerForNotification(GXClientManager_Type::kNotificationLocationServicesStatus);
  }
  fRequestTimer = fSilo->newTimer();
  fRequestTimer->setHandler([this] { onRequestTimer(); });
}

GXFilteredLocationController::~GXFilteredLocationController() {
  // The timer handler and the client callbacks hold a bare pointer to this object, so they are
  // ended here while the members they use still exist.
  if (fRequestTimer) fRequestTimer->invalidate();
  fStreamedModifier = nullptr;
  fLocalModifier = nullptr;
  fClientManagerClient.reset();
  fStreamedClient.reset();
  fLocalClient.reset();
}

// ---- registration ----

bool GXFilteredLocationController::registerForNotification(int32_t client, const Notification& notification) {
  return registerForNotification(client, notification, RegInfo{});
}

bool GXFilteredLocationController::registerForNotification(int32_t client, const Notification& notification,
                                                           const RegInfo& info) {
  GXMutexGuard guard(fMutex);
  GXLOG(kCategory, kGXLogStatus,
        "CLIENT: %d, registerForNotification, distanceFilter, %.1lf, checkInterval, %.1lf, sleepProof, %d, "
        "operatingMode, %d\n",
        client, info.distanceFilter, info.checkInterval, info.sleepProof, info.operatingMode);
  // With clients already present the cached notification survives only if the local source still
  // has one to give; the data fetched is used for nothing else. A first client starts from an
  // empty cache, so it does not receive what was kept for clients long gone.
  if (hasClients(notification)) {
    NotificationData upstream;
    if (!getNotification(notification, upstream)) GXLocationProvider::clearNotification(notification);
  } else {
    GXLOG(kCategory, kGXLogStatus, "CLIENT: Clearing cached notification for %d\n", static_cast<int>(notification));
    GXLocationProvider::clearNotification(notification);
  }
  GXLOG(kCategory, kGXLogStatus, "CLIENT: register for notification, %d, %s\n", static_cast<int>(notification),
        toString(notification));
  if (!Base::registerForNotification(client, notification, info)) return false;
  // The clients registered before this one already had the fix the cache
  // holds: the replay goes to the newcomer only, or a burst of registrations
  // sends each earlier client the same fix again (quadratic in the burst).
  switch (notification) {
    case kNotificationLocationSpectator:
    case kNotificationLocationBystander:
    case kNotificationLocationLeech:
      // The target stands only during the call: lastConfidentLocationNotification reads it to
      // address the replay, and -1 puts it back to all clients.
      fConfidentLocationTarget = client;
      fLastConfidentLocation.allowNotification();
      fConfidentLocationTarget = -1;
      break;
    case kNotificationLocation:
    case kNotificationLocationFine:
    case kNotificationLocationCoarse:
      fConfidentLocationTarget = client;
      fLastConfidentLocation.allowNotification();
      fConfidentLocationTarget = -1;
      // Runs after the base class has stored the registration, which is read back from
      // fNotifications. The levels in the branch above are left out because the minimum is taken
      // over the three location levels alone.
      checkMinimumDistanceFilter();
      break;
    default:
      break;
  }
  return true;
}

bool GXFilteredLocationController::unregisterForNotification(int32_t client, const Notification& notification) {
  GXMutexGuard guard(fMutex);
  const bool wasRegistered = fClients.count(client) != 0 && clientRegistered(client, notification);
  GXLOG(kCategory, kGXLogStatus, "CLIENT: unregister for notification, %d, %s, wasRegistered, %d\n",
        static_cast<int>(notification), toString(notification), wasRegistered);
  if (!Base::unregisterForNotification(client, notification)) return false;
  if (isLocationLevel(notification) && wasRegistered) checkMinimumDistanceFilter();
  return true;
}

bool GXFilteredLocationController::getNotification(const Notification& notification, NotificationData& data) {
  return fLocal.getNotification ? fLocal.getNotification(notification, data) : false;
}

bool GXFilteredLocationController::registerForNotificationInternal(const Notification& notification) {
  GXLocationProvider::registerForNotificationInternal(notification);
  // Not forwarded, as the modifiers subscribe to LocationUnavailable on their own together with a
  // level and drop it with the last.
  if (notification == kNotificationLocationUnavailable) return true;
  if (isLocationLevel(notification)) {
    updateLocationSourceState();
  } else if (fLocalClient) {
    fLocalClient->registerForNotification(notification);
  }
  return true;
}

bool GXFilteredLocationController::unregisterForNotificationInternal(const Notification& notification) {
  GXLocationProvider::unregisterForNotificationInternal(notification);
  if (notification == kNotificationLocationUnavailable) return true;
  if (isLocationLevel(notification)) {
    updateLocationSourceState();
    if (!hasLocationClients() && fRequestTimer) fRequestTimer->setNextFireTime(GXTimer::kNever);
  } else if (fLocalClient) {
    fLocalClient->unregisterForNotification(notification);
  }
  return true;
}

bool GXFilteredLocationController::getLastLocation(GXClientLocation& location) {
  return fLocal.getLastLocation ? fLocal.getLastLocation(location) : false;
}

bool GXFilteredLocationController::isLocationUnavailableSent() {
  return fLocal.isLocationUnavailableSent ? fLocal.isLocationUnavailableSent() : false;
}

void GXFilteredLocationController::setSimulationEnabled(bool /*enabled*/) {}

void GXFilteredLocationController::storeLastLocation(const GXClientLocation& /*location*/) {}

// ---- the per-client distance filter ----

bool GXFilteredLocationController::shouldNotifyClient(int32_t client, const Notification& notification,
                                                      const NotificationData& data, const char& info,
                                                      RegInfo& registration) {
  if (!GXLocationProvider::shouldNotifyClient(client, notification, data, info, registration)) return false;
  if (notification == kNotificationLocationUnavailable) {
    // The reference lives in the client's registration of each location
    // level, not in this one: reset it there, so that the next fix passes.
    registration.referenceLocation = GXClientLocation();
    for (Notification level : {kNotificationLocation, kNotificationLocationFine, kNotificationLocationCoarse,
                               kNotificationLocationSpectator, kNotificationLocationBystander}) {
      auto record = fNotifications.find(static_cast<int32_t>(level));
      if (record == fNotifications.end()) continue;
      auto reg = record->second.registrations.find(client);
      if (reg != record->second.registrations.end()) reg->second.referenceLocation = GXClientLocation();
    }
    return true;
  }
  if (notification == kNotificationLocationLeech && fPublishingLocalFix) return false;
  if (notification > kNotificationLocationBystander) return true;
  const GXClientLocation& reference = registration.referenceLocation;
  const GXClientLocation& fix = data.location;
  const double filter = registration.distanceFilter;
  // The distance is tested only if there is a reference and the fix is not much more accurate than
  // it. With a filter of 100, a reference accurate to 500 and a fix to 20, the gain of 480 exceeds
  // the filter and the fix passes even at the same spot. A negative or NaN filter fails the test
  // as well, so no fix is held back by distance.
  if (reference.horizontalAccuracy >= 0 && filter >= 0 &&
      filter >= reference.horizontalAccuracy - fix.horizontalAccuracy) {
    const double distance = fDistanceCalc.calculateDistance(reference, fix);
    if (distance <= filter) {
      GXLOG(kCategory, kGXLogInfo,
            "distance filter %.2f not exceeded by <%+.8f,%+.8f> and <%+.8f,%+.8f> (distance %.2f)\n", filter,
            reference.coordinate.latitude, reference.coordinate.longitude, fix.coordinate.latitude,
            fix.coordinate.longitude, distance);
      return false;
    }
  }
  const double now = GXCommonGetCurrentReferenceTime();
  // A stale fix is delivered but does not become the reference, so the next one is still measured
  // from the last fresh position.
  if (fix.timestamp < now - kStalenessLimit) {
    GXLOG(kCategory, kGXLogInfo, "<%+.8f,%+.8f> is stale from %.3fs ago, not using for distance filtering\n",
          fix.coordinate.latitude, fix.coordinate.longitude, now - fix.timestamp);
    return true;
  }
  // Moves only when a fix is delivered, so small steps add up: with a filter of 100 and steps of
  // 40 in one direction, those at 40 and 80 are held back and the one at 120 passes.
  registration.referenceLocation = fix;
  return true;
}

// ---- the minimum distance filter ----

void GXFilteredLocationController::checkMinimumDistanceFilter() {
  GXASSERT(fMutex.isLockedByCurrentThread());
  if (!hasLocationClients()) {
    fDistanceFilter = -1;
    fRequestInterval = -1;
    return;
  }
  double minimum = -1;
  double wake = -1;
  bool first = true;
  bool firstWake = true;
  for (Notification n : {kNotificationLocation, kNotificationLocationCoarse, kNotificationLocationFine}) {
    auto record = fNotifications.find(static_cast<int32_t>(n));
    if (record == fNotifications.end()) continue;
    const auto& registrations = record->second.registrations;
    for (const auto& [id, reg] : registrations) {
      GXLOG(kCategory, kGXLogStatus, "CLIENT: notification, %s, clients, %lu, distanceFilter, %.1lf, sleepProof, %d\n",
            n == kNotificationLocation ? "kNotificationLocation"
            : n == kNotificationLocationCoarse ? "kNotificationLocationCoarse"
                                               : "kNotificationLocationFine",
            static_cast<unsigned long>(registrations.size()), reg.distanceFilter, reg.sleepProof);
      if (reg.sleepProof) {
        if (reg.checkInterval <= 0) {
          GXLOG(kCategory, kGXLogWarning, "Ignoring request for sleep-proof location updates with no check interval\n");
        } else {
          double interval = reg.checkInterval;
          // The wake interval is the longer of the check interval and the time to travel the
          // distance filter: an interval of 60 s with a filter worth 300 s of travel gives 300 s.
          // Across clients the shortest one wins.
          if (reg.distanceFilter > 0 && reg.distanceFilter / kTravelSpeed > interval) {
            interval = reg.distanceFilter / kTravelSpeed;
          }
          if (firstWake || interval < wake) wake = interval;
          firstWake = false;
        }
      }
      // A filter that is not a number filters nothing for its client (see
      // shouldNotifyClient); taken as it is, it would make the minimum hang
      // on the order of the clients.
      double effective = std::isnan(reg.distanceFilter) ? -1 : reg.distanceFilter;
      // A check interval is turned into the distance covered in that time, and the larger of the
      // two limits counts for the client. A negative filter without a check interval gives a
      // negative minimum, and so keeps the requests running for everyone.
      if (reg.checkInterval > 0 && reg.checkInterval * kTravelSpeed > effective) {
        effective = reg.checkInterval * kTravelSpeed;
      }
      // A flag marks the first client, since -1 is a real minimum here and cannot stand for a
      // value not yet set.
      if (first || effective < minimum) minimum = effective;
      first = false;
    }
  }
  GXLOG(kCategory, kGXLogStatus, "CLIENT: distanceFilter, %.1lf, fDistanceFilter, %.1lf\n", minimum, fDistanceFilter);
  const double now = GXCommonGetCurrentReferenceTime();
  // An unchanged positive minimum leaves the timer alone, so that repeated registrations do not
  // keep shifting or cutting short a running pause. A minimum of 0 or below goes through the other
  // branch each time, where the due time is now or earlier.
  if (minimum > 0 && minimum == fDistanceFilter) {
    const double next = requestTimerFireTime();
    GXLOG(kCategory, kGXLogStatus, "minimum distance unchanged from %.3f, still requesting location at %.3f (%.3fs away)\n",
          fDistanceFilter, next, next - now);
  } else {
    GXLOG(kCategory, kGXLogStatus, "minimum distance changed to %.3f from %.3f\n", minimum, fDistanceFilter);
    fDistanceFilter = minimum;
    fRequestInterval = minimum / kTravelSpeed;
    GXClientLocation last;
    if (getLastLocation(last)) {
      // The last location is not a delivery, so it is judged as a kept fix, which leaves
      // awaitingKeptCopy set for the delivery still to come.
      const double t = nextLocationRequestTime(judgedFix(last, fLocalFix, true));
      // For a fix 40 s old and a request interval of 600 s the next request is due in 560 s, and
      // the subscriptions go off if that is more than kMinimumOffTime. The timer is armed either
      // way, and its firing applies the source state.
      if (t > now + kMinimumOffTime) {
        GXLOG(kCategory, kGXLogStatus, "turning off location requests and re-scheduling for %.3fs later\n", t - now);
        unregisterAllLocationNotifications();
      } else {
        GXLOG(kCategory, kGXLogStatus, "scheduling location requests for %.3fs later\n", t - now);
      }
      fRequestTimer->setNextFireTime(t);
    } else {
      GXLOG(kCategory, kGXLogStatus, "no location currently available, starting it immediately\n");
      fRequestTimer->setNextFireTime(now);
    }
  }
  if (wake != fWakeInterval) {
    GXLOG(kCategory, kGXLogStatus, "wake interval changed to %.3f from %.3f\n", wake, fWakeInterval);
    fWakeInterval = wake;
    scheduleWake();
  } else if (fWakeInterval > 0 && fWakeDate >= 0) {
    GXLOG(kCategory, kGXLogStatus, "wake interval unchanged from %.3f, still waking at %.3f (%.3fs away)\n",
          fWakeInterval, fWakeDate, fWakeDate - now);
  }
}

// Returns the fix by whose timestamp the next request is reckoned. The reference points into
// source.last and holds its value until the next fix of that source is judged.
const GXClientLocation& GXFilteredLocationController::judgedFix(const GXClientLocation& fix, SourceFix& source,
                                                                bool keptFix) {
  // An upstream hands its kept fix, stamped as seen now, to a client that
  // registers again, as the request timer's registration is: judged by that
  // stamp, it would switch the requests off again before a new fix could
  // come, at every turn of the timer. Only the first delivery after a new
  // registration can be that copy: a cell fix measured again is the same
  // record too.
  const bool mayBeCopy = keptFix || source.awaitingKeptCopy;
  if (!keptFix) source.awaitingKeptCopy = false;
  // Example: a fix taken at 1000 with a request interval of 600 comes back stamped 1600 when the
  // timer subscribes again. Judged by the original, the next request is due at 1600, so requests
  // stay on; by the new stamp it would be 2200 and they would go off.
  if (mayBeCopy && isRestampedCopy(source.last, fix)) return source.last;
  source.last = fix;
  return source.last;
}

// Returns when requests should be on: never without location clients, now when there is no filter
// or no usable fix, otherwise one request interval after the fix. A result in the past means a
// request is already due.
double GXFilteredLocationController::nextLocationRequestTime(const GXClientLocation& location) {
  if (!hasLocationClients()) return GXTimer::kNever;
  const double now = GXCommonGetCurrentReferenceTime();
  if (fDistanceFilter < 0 || !(location.horizontalAccuracy >= 0)) return now;
  // A fix stamped ahead of the clock counts as taken now: by its stamp the
  // requests would stay off until the clock caught up with it.
  return std::min(now, location.timestamp) + fRequestInterval;
}

// The device wake itself is the platform's; on this platform the date is
// only kept, so that the keep-alive decision of a publication has it.
void GXFilteredLocationController::scheduleWake() {
  cancelWake();
  if (fWakeInterval > 0) fWakeDate = GXCommonGetCurrentReferenceTime() + fWakeInterval;
}

void GXFilteredLocationController::cancelWake() { fWakeDate = -1; }

// Returns whether the keep-alive was registered, false too when the status service is disabled or
// absent. The caller lifts it only after a true, with the same key, the address of this object.
bool GXFilteredLocationController::powerKeepAlive(bool add) {
  if (!GXServiceVendor::isServiceEnabled(GXDaemonStatus::kServiceName)) return false;
  bool done = false;
  GXDaemonStatus::doSync([&](GXDaemonStatus* status) {
    if (status) {
      done = status->registerPowerKeepAlive(add, reinterpret_cast<uintptr_t>(this),
                                            "GXFilteredLocationController::onLocationNotification");
    }
  });
  return done;
}

double GXFilteredLocationController::requestTimerFireTime() const {
  return fRequestTimer ? fRequestTimer->nextFireTime() : GXTimer::kNever;
}

void GXFilteredLocationController::onRequestTimer() {
  GXMutexGuard guard(fMutex);
  // A pause clears the registration maps but not the source state, so applying the state again is
  // enough to subscribe afresh.
  applyLocationSourceState();
}

// ---- fixes ----

void GXFilteredLocationController::onLocalLocationNotification(int32_t /*client*/, const Notification& notification,
                                                               const NotificationData& data) {
  fSilo->assertInside();
  GXMutexGuard guard(fMutex);
  streamRecord(kGXLogInfo, __PRETTY_FUNCTION__, "Received notification",
               [&](GX::Log::JSON::object_ostream& r) { r.write("notification", static_cast<int32_t>(notification)); });
  // The state goes first because it may subscribe again; done after onLocationNotification, it
  // would undo a pause that the fix had just begun.
  updateStateForSourceNotification(notification, kLocationSourceStateLocalPreferred, kLocationSourceStateLocalOnly);
  onLocationNotification(notification, data, true);
}

void GXFilteredLocationController::onStreamedLocationNotification(int32_t /*client*/,
                                                                  const Notification& notification,
                                                                  const NotificationData& data) {
  fSilo->assertInside();
  GXMutexGuard guard(fMutex);
  streamRecord(kGXLogInfo, __PRETTY_FUNCTION__, "Received notification",
               [&](GX::Log::JSON::object_ostream& r) { r.write("notification", static_cast<int32_t>(notification)); });
  updateStateForSourceNotification(notification, kLocationSourceStateStreamingPreferred,
                                   kLocationSourceStateStreamingOnly);
  onLocationNotification(notification, data, false);
}

void GXFilteredLocationController::onLocationNotification(const Notification& notification,
                                                          const NotificationData& data, bool local) {
  GXASSERT(fMutex.isLockedByCurrentThread());
  if (!isLocationLevel(notification)) {
    notifyClientsWithData(notification, data, true, -1, false);
  } else {
    bool publish = true;
    const GXClientLocation& judged = judgedFix(data.location, local ? fLocalFix : fStreamedFix, false);
    if (fDistanceFilter >= 0 && fRequestInterval >= kMinimumOffTime) {
      const double now = GXCommonGetCurrentReferenceTime();
      const double t = nextLocationRequestTime(judged);
      // A fix whose next request is due this soon is old, so it is not published and the requests
      // stay on for a fresh one. With an interval of 600 s, a fix taken at 1000 and judged at 1600
      // is held back; one taken at 1610 is published and pauses the requests until 2210.
      if (t < now + kMinimumOffTime) {
        GXLOG(kCategory, kGXLogStatus, "leaving location as it would turn on in %.3fs anyway\n", t - now);
        publish = false;
      } else {
        GXLOG(kCategory, kGXLogStatus, "turning off location requests and re-scheduling for %.3fs later\n", t - now);
        unregisterAllLocationNotifications();
        fRequestTimer->setNextFireTime(t);
      }
    }
    if (publish) {
      // Past the wake date the device may have woken for this fix only: it
      // must not go back to sleep before the fix is on its way.
      const bool keptAwake =
          fWakeDate >= 0 && fWakeDate <= GXCommonGetCurrentReferenceTime() && powerKeepAlive(true);
      // The location controller has handed this fix to the leech clients
      // already (their level is passed through); fanned out again as a leech
      // they would hear every fix twice.
      fPublishingLocalFix = local;
      // The fix goes out as kNotificationLocation whatever level it came in on. shouldNotifyClient
      // reads fPublishingLocalFix during this call, so the flag is set just around it.
      notifyClientsWithData(kNotificationLocation, data, true, -1, false);
      fPublishingLocalFix = false;
      scheduleWake();
      if (keptAwake) powerKeepAlive(false);
    }
  }
  // Reached by fixes that were held back too, and by the other notifications, so the confident
  // cache sees the whole stream.
  fLastConfidentLocation.onNewLocations(notification, data);
}

void GXFilteredLocationController::lastConfidentLocationNotification(GXTypeLocation& location) {
  GXMutexGuard guard(fMutex);
  // An accuracy of exactly 0 counts as no fix here, while the distance filter and judgedFix accept
  // it.
  if (location.horizontalAccuracy > 0) {
    const double now = GXCommonGetCurrentReferenceTime();
    GXLOG(kCategory, kGXLogStatus,
          "Cached location,%.8lf,%.8lf,HorAcc,%.1lf,Type,%s,Confidence,%d,Timestamp,%.3f,Lifespan,%.3f,Age,%.3f,"
          "integrity,%d\n",
          location.coordinate.latitude, location.coordinate.longitude, location.horizontalAccuracy,
          GXLocationTypeShortName(location.type), location.confidence, location.timestamp, location.lifespan,
          now - location.timestamp, static_cast<int>(location.integrity));
    NotificationData data;
    data.location = location;
    notifyClientsWithData(kNotificationLocation, data, true, fConfidentLocationTarget, false);
  } else {
    GXLOG(kCategory, kGXLogStatus, "No valid last confident location\n");
  }
}

void GXFilteredLocationController::onLocationServicesStatus(bool enabled) {
  GXMutexGuard guard(fMutex);
  GXLOG(kCategory, kGXLogWarning, "Location Services state changed, clearing local cache\n");
  // Cleared on enabling as well as on disabling, so that a fix kept from before the switch is not
  // replayed after it.
  clearLastLocation();
  if (enabled) {
    fLastConfidentLocation.enable();
  } else {
    fLastConfidentLocation.disable();
  }
}

void GXFilteredLocationController::onLocationServicesReset() {
  GXMutexGuard guard(fMutex);
  GXLOG(kCategory, kGXLogWarning, "Location Services reset, clearing local cache\n");
  clearLastLocation();
  fLastConfidentLocation.clearCachedLocation();
}

// ---- source selection ----

bool GXFilteredLocationController::hasClients(Notification notification) {
  return countClientsForNotifications(&notification, 1) > 0;
}

bool GXFilteredLocationController::hasLocationClients() { return countClientsForNotifications(kLevels, 3) > 0; }

GXFilteredLocationController::SubscriptionModifier GXFilteredLocationController::makeModifier(
    std::map<Notification, bool>* registrations, SourceFix* source,
    std::unique_ptr<GXLocationProvider_Type::Client>* client) {
  return [this, registrations, source, client](const Notification& n, bool on) {
    if (on) {
      const bool wasOn = (*registrations)[n];
      (*registrations)[n] = true;
      RegInfo info;
      info.operatingMode = getMinimumOperatingMode(n);
      if (!*client) return;
      // A level that is already on only gets its new operating mode. Registering it again would
      // invite another kept copy from the upstream; for a level newly on, the flag is set before
      // the call, in case the copy arrives within it.
      if (wasOn) {
        (*client)->updateRegistrationInfo(n, info);
      } else {
        source->awaitingKeptCopy = true;
        (*client)->registerForNotification(n, info);
      }
      (*client)->registerForNotification(kNotificationLocationUnavailable);
    } else {
      (*registrations)[n] = false;
      if (*client) (*client)->unregisterForNotification(n);
      bool any = false;
      // LocationUnavailable stays subscribed until the last level is off, as
      // updateStateForSourceNotification needs it to notice that a source has no location to give.
      for (const auto& [level, isOn] : *registrations) any = any || isOn;
      if (!any && *client) (*client)->unregisterForNotification(kNotificationLocationUnavailable);
    }
  };
}

void GXFilteredLocationController::initializeModifierFunctions() {
  fLocalModifier = makeModifier(&fLocalRegistrations, &fLocalFix, &fLocalClient);
  fStreamedModifier = makeModifier(&fStreamedRegistrations, &fStreamedFix, &fStreamedClient);
}

// Records and logs the state only; a caller that wants the subscriptions to follow has to call
// applyLocationSourceState.
void GXFilteredLocationController::changeLocationSourceState(int32_t state) {
  if (state == fLocationSourceState) return;
  const int32_t old = fLocationSourceState;
  streamRecord(kGXLogStatus, __PRETTY_FUNCTION__, "Transitioned state", [&](GX::Log::JSON::object_ostream& r) {
    {
      GX::Log::JSON::value_ostream slot = r.member("old state");
      writeSourceState(slot, old);
    }
    GX::Log::JSON::value_ostream slot = r.member("new state");
    writeSourceState(slot, state);
  });
  fLocationSourceState = state;
}

void GXFilteredLocationController::startLocationForProvider(const SubscriptionModifier& modifier) {
  // The finest level goes on before the others go off: switched off first,
  // a move down (the last Location client gone) would leave the source with
  // no level and no LocationUnavailable for a moment, and the location
  // controller would stop every provider the remaining clients run on and
  // start them again.
  const Notification* finest = nullptr;
  for (const Notification& n : kLevels) {
    if (hasClients(n)) {
      finest = &n;
      break;
    }
  }
  if (finest) modifier(*finest, true);
  // finest points into kLevels and is compared by address, so both loops have to bind n by
  // reference. With a copy no address would match, and the level just switched on would go off
  // again.
  for (const Notification& n : kLevels) {
    if (&n != finest) modifier(n, false);
  }
  if (!finest) {
    streamRecord(kGXLogError, __PRETTY_FUNCTION__, "State is out of sync with registrations",
                 [&](GX::Log::JSON::object_ostream& r) { r.write("state", fLocationSourceState); });
    // The loop above has already switched every level of this source off, so only the state is
    // left to change.
    changeLocationSourceState(kLocationSourceStateOff);
  }
}

void GXFilteredLocationController::unregisterAllLocationNotifications() {
  // Goes to the clients directly and not through the modifiers, which would drop
  // LocationUnavailable with the last level. That subscription and the source state outlast the
  // pause; the cleared maps make the next start register afresh and expect a kept copy.
  streamRecord(kGXLogStatus, __PRETTY_FUNCTION__, "Unregistering all");
  for (Notification n : kLevels) {
    if (fLocalClient) fLocalClient->unregisterForNotification(n);
    fLocalRegistrations[n] = false;
    if (fStreamedClient) fStreamedClient->unregisterForNotification(n);
    fStreamedRegistrations[n] = false;
  }
}

// Chooses the source from the levels asked for. On a streaming device a Location client calls for
// the streamed source, and clients of the coarser levels alone for the local one. A state already
// on the right side is kept: with a Location client StreamingPreferred stays, while LocalPreferred
// becomes StreamingOnly.
void GXFilteredLocationController::updateLocationSourceState() {
  int32_t state = fLocationSourceState;
  const bool any = hasLocationClients();
  if (!fStreamingDevice) {
    state = any ? kLocationSourceStateLocalOnly : kLocationSourceStateOff;
  } else if (hasClients(kNotificationLocation)) {
    if (state == kLocationSourceStateOff || state == kLocationSourceStateLocalPreferred ||
        state == kLocationSourceStateLocalOnly) {
      state = kLocationSourceStateStreamingOnly;
    }
  } else if (any) {
    if (state == kLocationSourceStateOff || state == kLocationSourceStateStreamingPreferred ||
        state == kLocationSourceStateStreamingOnly) {
      state = kLocationSourceStateLocalOnly;
    }
  } else {
    state = kLocationSourceStateOff;
  }
  if (state != fLocationSourceState) {
    changeLocationSourceState(state);
    applyLocationSourceState();
  } else if (offTheFinestLevel(fLocalRegistrations) || offTheFinestLevel(fStreamedRegistrations)) {
    // The finest level asked for changed while requests run: the request
    // timer that would move the subscription is armed only when the minimum
    // filter changes, so a Location subscription (the GPS) could outlive its
    // last client, or a new Location client get LocationFine fixes for good.
    applyLocationSourceState();
  }
}

// True when a source is on but not at the finest level with clients: with Location on, its last
// client gone and a LocationCoarse client left, the entry for Coarse is false and the result true.
// A paused source gives false, so a change of clients does not end the pause from here.
bool GXFilteredLocationController::offTheFinestLevel(const std::map<Notification, bool>& registrations) {
  bool on = false;
  for (const auto& [level, isOn] : registrations) on = on || isOn;
  if (!on) return false;  // off, or paused until the request timer
  for (Notification n : kLevels) {
    if (hasClients(n)) {
      auto it = registrations.find(n);
      return it == registrations.end() || !it->second;
    }
  }
  return true;
}

// Brings the subscriptions in line with the state and can be repeated for the same state: a level
// already on is only updated. Called during a pause with clients present it ends the pause, since
// the maps then show all levels off.
void GXFilteredLocationController::applyLocationSourceState() {
  auto allOff = [](const SubscriptionModifier& m) {
    for (Notification n : kLevels) m(n, false);
  };
  if (!fStreamingDevice) {
    if (fLocationSourceState == kLocationSourceStateOff) {
      allOff(fLocalModifier);
    } else {
      startLocationForProvider(fLocalModifier);
    }
    return;
  }
  switch (fLocationSourceState) {
    case kLocationSourceStateOff:
      allOff(fLocalModifier);
      allOff(fStreamedModifier);
      break;
    case kLocationSourceStateStreamingOnly:
      allOff(fLocalModifier);
      startLocationForProvider(fStreamedModifier);
      break;
    case kLocationSourceStateLocalOnly:
      startLocationForProvider(fLocalModifier);
      allOff(fStreamedModifier);
      break;
    case kLocationSourceStateStreamingPreferred:
    case kLocationSourceStateLocalPreferred:
      startLocationForProvider(fLocalModifier);
      startLocationForProvider(fStreamedModifier);
      break;
    default:
      break;
  }
}

// Moves between the two states of one source. On a streaming device the first local fix turns
// LocalPreferred into LocalOnly and ends the streamed subscription; a local LocationUnavailable
// brings LocalPreferred back and with it both sources. Notifications from the other source change
// nothing then, as their pair of states does not match.
void GXFilteredLocationController::updateStateForSourceNotification(const Notification& notification,
                                                                    int32_t preferred, int32_t only) {
  if (isLocationLevel(notification)) {
    if (fLocationSourceState == preferred) {
      changeLocationSourceState(only);
      applyLocationSourceState();
    }
  } else if (notification == kNotificationLocationUnavailable) {
    if (fLocationSourceState == only) {
      changeLocationSourceState(preferred);
      applyLocationSourceState();
    }
  }
}
