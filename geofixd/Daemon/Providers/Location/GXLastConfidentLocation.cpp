#include "geofixd/Daemon/Providers/Location/GXLastConfidentLocation.h"

#include <algorithm>

#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Shared/GXCommonSystemSettings.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"

using namespace GXLocationProvider_Type;

GXLastConfidentLocation::GXLastConfidentLocation(std::shared_ptr<GXSilo> silo, INotifier* listener)
    : fSilo(std::move(silo)),
      fListener(listener),
      fEnabled(GXCommonGetLocationServicesState() == kGXLocationServicesEnabled) {
  if (fSilo && GXServiceVendor::isServiceEnabled("GXCachedLocationController")) {
    fCachedLocationClient = GXCachedLocationController_Type::Client::create(
        [](int32_t, const GXCachedLocationController_Type::Notification& n,
           const GXCachedLocationController_Type::NotificationData& d, void* context) {
          static_cast<GXLastConfidentLocation*>(context)->onCachedLocationControllerNotification(n, d);
        },
        this, fSilo);
    fCachedLocationClient->registerForNotification(
        GXCachedLocationController_Type::kNotificationCachedLocationControllerStateUpdate);
  }
}

GXLastConfidentLocation::~GXLastConfidentLocation() {
  if (fCachedLocationClient) {
    fCachedLocationClient->unregisterForNotification(
        GXCachedLocationController_Type::kNotificationCachedLocationControllerStateUpdate);
    fCachedLocationClient.reset();
  }
}

void GXLastConfidentLocation::onCachedLocationControllerNotification(
    const GXCachedLocationController_Type::Notification& notification,
    const GXCachedLocationController_Type::NotificationData& data) {
  if (fSilo) fSilo->assertInside();
  if (notification == GXCachedLocationController_Type::kNotificationCachedLocationControllerStateUpdate) {
    GXLOG("Generic", kGXLogStatus,
          "Received a kNotificationCachedLocationControllerStateUpdate notification, state, %d\n", data.state);
  } else {
    GXLOG("Generic", kGXLogStatus, "Recieved unknown notification %d\n", static_cast<int>(notification));
  }
}

void GXLastConfidentLocation::onNewLocations(const Notification& notification, const NotificationData& data) {
  if (!fEnabled) return;
  switch (notification) {
    case kNotificationWifiLocationBatched: {
      const size_t count = data.batchedLocations && data.batchedLocations->count() > 0
                               ? static_cast<size_t>(data.batchedLocations->count())
                               : 0;
      GXLOG("Generic", kGXLogStatus, "Received kNotificationWifiLocationBatched, num,%u,Size, %lu\n",
            fNotificationCount, static_cast<unsigned long>(count));
      for (size_t i = count; i > 0; --i) {
        if (processNewLocation(data.batchedLocations->locations()[i - 1])) break;
      }
      notifyConfidentLocationIfNecessary();
      break;
    }
    case kNotificationLocation:
    case kNotificationLocationFine:
    case kNotificationLocationCoarse:
    case kNotificationLocationSpectator:
    case kNotificationLocationBystander:
    case kNotificationLocationLeech:
      processNewLocation(data.location);
      break;
    default:
      GXLOG("Generic", kGXLogStatus, "Received unknown notification %d\n", static_cast<int>(notification));
      break;
  }
}

bool GXLastConfidentLocation::processNewLocation(const GXClientLocation& location) {
  if (location.horizontalAccuracy > kAccuracyLimit) return false;
  // A fix stamped ahead of the clock is kept as seen now: kept as stamped, it
  // would refuse every later fix as older and be handed on as current until
  // the clock caught up with it.
  GXClientLocation fix = location;
  const double now = GXCommonGetCurrentReferenceTime();
  if (fix.timestamp > now) fix.timestamp = now;
  // A cached fix stamped ahead of the clock means the clock was set back
  // since: its stamp no longer orders fixes, and every fresh one would be
  // refused as older until the clock caught up.
  if (fix.timestamp < fCachedLocation.timestamp && fCachedLocation.timestamp <= now) {
    GXLOG("Generic", kGXLogStatus, "Skipping new location with an older timestamp,%.03lf,cached,%.03lf\n",
          fix.timestamp, fCachedLocation.timestamp);
    return false;
  }
  if (fix.lifespan < 0) {
    GXLOG("Generic", kGXLogStatus, "Accepting location with infinite lifespan,accuracy,%.01lf,type,%s\n",
          fix.horizontalAccuracy, GXLocationTypeShortName(fix.type));
  }
  fCachedLocation = fix;
  fCachedAgeAtTakeIn = now - fix.timestamp;
  fCachedTakenAt = GXCommonGetMachContinuousTimeSeconds();
  return true;
}

void GXLastConfidentLocation::notifyConfidentLocationIfNecessary() {
  if (fNotificationCount >= kAttemptsPerReset) return;
  ++fNotificationCount;
  if (!(fCachedLocation.horizontalAccuracy > 0)) {
    GXLOG("Generic", kGXLogStatus, "Last confident location not available\n");
    return;
  }
  const double now = GXCommonGetCurrentReferenceTime();
  // By its stamp alone, a fix kept while the clock was set back would be
  // handed on as that much younger, with that much more lifespan, and for
  // that much longer.
  const double age = std::max(now - fCachedLocation.timestamp,
                              fCachedAgeAtTakeIn + GXCommonGetMachContinuousTimeSeconds() - fCachedTakenAt);
  if (!(age < kMaximumAge)) {
    GXLOG("Generic", kGXLogStatus, "Last confident location too old, maxAge = %.1lf\n", kMaximumAge);
    return;
  }
  // The copy handed on is stamped, the kept fix keeps the time it was taken:
  // stamped in place, a fix without expiry would never reach the maximum age
  // while clients keep registering, and fixes taken after it would be
  // refused as older.
  GXClientLocation handed = fCachedLocation;
  if (fAdjustLifespan) {
    if (handed.lifespan < 0) {
      GXLOG("Generic", kGXLogWarning,
            "We don't expect any infinite lifespan locations in confident locations,acc,%.01lf,type,%s\n",
            handed.horizontalAccuracy, GXLocationTypeShortName(handed.type));
      handed.timestamp = now;
    } else {
      const double expiry = now - age + handed.lifespan;
      if (now >= expiry) {
        handed.timestamp = expiry;
        handed.lifespan = 0;
      } else {
        handed.timestamp = now;
        handed.lifespan = expiry - now;
      }
    }
  }
  if (fListener) fListener->lastConfidentLocationNotification(handed);
  GXLOG("Generic", kGXLogStatus, "Notifying cached location,num,%u,accuracy,%.01lf,timestamp,%.03lf,lifespan,%.04lf\n",
        fNotificationCount, handed.horizontalAccuracy, handed.timestamp, handed.lifespan);
}

void GXLastConfidentLocation::enable() {
  fEnabled = true;
  fNotificationCount = 0;
  notifyConfidentLocationIfNecessary();
}

void GXLastConfidentLocation::allowNotification() {
  fNotificationCount = 0;
  notifyConfidentLocationIfNecessary();
}

void GXLastConfidentLocation::disable() {
  fNotificationCount = kAttemptsPerReset;
  fEnabled = false;
  fCachedLocation = GXClientLocation();
}

void GXLastConfidentLocation::clearCachedLocation() { fCachedLocation = GXClientLocation(); }
