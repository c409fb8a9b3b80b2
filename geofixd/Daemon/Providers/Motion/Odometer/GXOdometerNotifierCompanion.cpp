/*
 * Turns location fixes and coprocessor elevation changes into odometer notifications, and decides
 * when positioning, batching and the power assertion are on. Fixes enter through
 * onLocationNotification and notifyLocation, elevation through pushElevation; both compare an
 * entry's start time with fNextBatchTime and either hold it or release what is held and publish
 * it. Client registrations and authorization changes meet in updateOdometerState, which recomputes
 * what must run from the current client counts. Everything shares fMutex, which must be recursive,
 * because methods that require it held call others that lock it again.
 */
#include "geofixd/Daemon/Providers/Motion/Odometer/GXOdometerNotifierCompanion.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Core/GXClientAuthorizationCache.h"
#include "geofixd/Daemon/Core/GXClientManager_Type.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloAssert.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Shared/GXCommonSystemSettings.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace {

namespace LP = GXLocationProvider_Type;
namespace Type = GXOdometerNotifier_Type;
constexpr const char* kCategory = "Generic";
constexpr double kLowest = std::numeric_limits<double>::lowest();

}  // namespace

std::string GXOdometerNotifierCompanion::clientKeyForSystemServiceBundle(const std::string& serviceName) {
  // The key is derived from the bundle's path, so it has to be built from the same service name as
  // fServiceProvider for the authorization answer to concern that bundle.
  GXClientManager_Type::Name name;
  name.setBundlePath(GXServiceLocationProvider::bundlePathFromServiceName(serviceName));
  return name.getClientKey();
}

GXOdometerNotifierCompanion::GXOdometerNotifierCompanion(std::shared_ptr<GXSilo> silo, GXOdometerInterface* odometer)
    : GXOdometerNotifier(silo),
      fPowerAssertion("GXOdometerNotifier", reinterpret_cast<uintptr_t>(this), 0),
      fAuthorizationCache(GXServiceVendor::proxyForService("GXClientAuthorizationCache")),
      fClientKey(clientKeyForSystemServiceBundle(kServiceName)),
      fServiceProvider(std::make_unique<GXServiceLocationProvider>(kServiceName, silo)),
      fOdometer(odometer),
      fWeak(this, silo) {
  makeLocationClients();
  makeServiceProviderClient();
  if (fOdometer != nullptr && fOdometer->isElevationAvailable()) {
    // Called on the coprocessor's thread: the changes hop to the silo first.
    std::shared_ptr<GXSilo> home = fSilo;
    // The handler keeps the silo alive through its own shared pointer but holds the notifier
    // weakly. The weak pointer is resolved inside the silo, and a null result drops the changes.
    fOdometer->setElevationChangeUpdateHandler(
        [home, weak = fWeak.weak()](const std::shared_ptr<const GXElevationVector>& changes) {
          home->async([weak, changes] {
            if (auto* self = weak.get()) self->pushElevation(changes);
          });
        });
    fOdometer->setCoarseElevationChangeUpdateHandler(
        [home, weak = fWeak.weak()](const std::shared_ptr<const GXCoarseElevationVector>& changes) {
          home->async([weak, changes] {
            if (auto* self = weak.get()) self->notifyCoarseElevation(changes);
          });
        });
  }
  GXMutexGuard guard(fMutex);
  // fIsAuthorized starts false. A refused service therefore returns at once and keeps the clients
  // made above; a permitted one has them rebuilt, this time with the OdometerBuffered
  // registration.
  updateStateOnAuthorization(checkAuthorization());
}

GXOdometerNotifierCompanion::~GXOdometerNotifierCompanion() {
  GXMutexGuard guard(fMutex);
  // An assertion still held for streaming clients is given back here.
  if (fPowerAssertion.refCount() > 0) fPowerAssertion.releasePowerAssertion();
  if (fBatchTimer) fBatchTimer->invalidate();
  fBatchTimer.reset();
  fAuthorizationCache.reset();
  fLocationClient.reset();
  fGpsClient.reset();
  // The client was created on the raw pointer of fServiceProvider, so it goes before the provider
  // does.
  fServiceProviderClient.reset();
  fServiceProvider.reset();
}

void GXOdometerNotifierCompanion::makeLocationClients() {
  // Captures a bare this, which is sound only while the clients do not outlive the notifier; they
  // are members and the destructor resets them.
  auto callback = [this](int32_t, const LP::Notification& n, const LP::NotificationData& d, void*) {
    onLocationNotification(static_cast<int32_t>(n), d);
  };
  // Assigning over the old pointers destroys the previous clients. This one carries the buffered
  // odometer fixes and the batched registration, while fGpsClient carries Location.
  fLocationClient = GXLocationController_Type::Client::create(callback, this, fSilo);
  fGpsClient = GXGpsController_Type::Client::create(callback, this, fSilo);
}

void GXOdometerNotifierCompanion::makeServiceProviderClient() {
  fServiceProviderClient = GXServiceLocationProvider_Type::Client::create(
      fServiceProvider.get(),
      [this](int32_t, const LP::Notification& n, const LP::NotificationData& d, void*) {
        onLocationNotification(static_cast<int32_t>(n), d);
      },
      this, fSilo);
  // Registered anew with each client, since updateStateOnAuthorization replaces the client and
  // later permission changes would otherwise go unheard.
  fServiceProviderClient->registerForNotification(LP::kNotificationServiceAuthorization);
}

// ---- locations ----

void GXOdometerNotifierCompanion::onLocationNotification(int32_t notification, const LP::NotificationData& data) {
  GXMutexGuard guard(fMutex);
  GXLOG(kCategory, kGXLogInfo, "Received location notification, %d\n", notification);
  switch (notification) {
    case LP::kNotificationOdometerBuffered: {
      const std::shared_ptr<GXBatchedLocations>& batch = data.batchedLocations;
      // A missing batch, or one of at most one fix, falls through to the single record carried in
      // the notification itself.
      if (batch && batch->count() > 1) {
        GXLOG(kCategory, kGXLogInfo, "Location batch notification size %ld\n", static_cast<long>(batch->count()));
        // A batch without companion records carries no odometer.
        const GXClientLocationPrivate* extras = batch->privateLocations();
        if (extras == nullptr) break;
        // The batch's entries, with any held ones they release, go out in
        // order as one publication of a list: one delivery per client.
        std::vector<Type::NotificationData> entries;
        entries.reserve(static_cast<size_t>(batch->count()));
        // Redirects notifyLocation and notifyBatchedLocation into the local list. It must be
        // cleared again before the list is moved away, or later fixes would be appended to a dead
        // vector. With fNextBatchTime at 1000 in batch mode, fixes at 998, 999 and 1002 leave the
        // first two in the list and the third in fBatchedLocations.
        fPendingEntries = &entries;
        for (int32_t i = 0; i < batch->count(); ++i) notifyLocation(batch->locations()[i], extras[i]);
        fPendingEntries = nullptr;
        notifyClientsWithDataList(Type::kNotificationOdometer, std::move(entries));
      } else {
        GXLOG(kCategory, kGXLogInfo, "Location notification size 1\n");
        notifyLocation(data.location, data.locationPrivate);
      }
      break;
    }
    case LP::kNotificationServiceAuthorization:
      // The notification only triggers the check; the answer is read afresh, and an unchanged one
      // does nothing.
      updateStateOnAuthorization(checkAuthorization());
      break;
    case LP::kNotificationLocation: {
      // Keeps the bundle's latest fix current; the record itself is not used.
      GXClientLocation scratch;
      if (fServiceProvider) fServiceProvider->retrieveLocation(scratch);
      break;
    }
    default:
      GXLOG(kCategory, kGXLogWarning, "Received unhandled notification, %d\n", notification);
      break;
  }
}

void GXOdometerNotifierCompanion::notifyLocation(const GXClientLocation& location,
                                                 const GXClientLocationPrivate& extra) {
  GXASSERT_AT(fMutex.isLockedByCurrentThread(), 270);
  // A negative value in any of these drops the fix before it reaches the speed window, so it does
  // not influence later averages either.
  if (extra.odometer < 0 || extra.deltaDistance < 0 || extra.deltaDistanceAccuracy < 0) return;
  Type::NotificationData data;
  GXOdometerEntry& entry = data.odometer;
  entry.startTime = location.timestamp;
  entry.deltaDistance = extra.deltaDistance;
  entry.deltaDistanceAccuracy = extra.deltaDistanceAccuracy;
  entry.odometer = extra.odometer;
  entry.timestampGps = extra.timestampGps;
  entry.gpsAltitude = location.altitude;
  entry.rawSpeed = location.speed;
  entry.gpsSpeed = location.speed;
  entry.gpsSpeedAccuracy = location.speedAccuracy;
  entry.quality = 0;
  // Needs gpsSpeed still raw, as set above. Done before the batch decision, so a held entry also
  // feeds the window and keeps the mean that applied when it arrived; rawSpeed stays untouched.
  entry.gpsSpeed = averageRecentSpeed(entry);
  // The comparison is strict: with fNextBatchTime at 1000, a fix stamped 1000 goes out now and one
  // stamped 1000.5 is held.
  if (fBatchMode && entry.startTime > fNextBatchTime) {
    fBatchedLocations.push_back(entry);
    GXLOG(kCategory, kGXLogInfo, "Batch Odometer(GPS),%f,%f,%f,%f,%f,%ld\n", entry.startTime, entry.deltaDistance,
          entry.deltaDistanceAccuracy, entry.gpsAltitude, entry.gpsSpeed,
          static_cast<long>(fBatchedLocations.size()));
    return;
  }
  // Held entries go first, so clients receive entries in the order they arrived.
  notifyBatchedLocation();
  GXLOG(kCategory, kGXLogInfo, "Odometer(GPS),%f,%f,%f,%f,%f\n", entry.startTime, entry.deltaDistance,
        entry.deltaDistanceAccuracy, entry.gpsAltitude, entry.gpsSpeed);
  if (fPendingEntries != nullptr) {
    fPendingEntries->push_back(data);
  } else {
    notifyClientsWithData(Type::kNotificationOdometer, data, false, -1, false);
  }
}

double GXOdometerNotifierCompanion::averageRecentSpeed(const GXOdometerEntry& entry) {
  // A full circular buffer overwrites its oldest element on push_back, which could lose a sample
  // still inside the window. Doubling first, 64 to 128 for instance, prevents that; the capacity
  // is not reduced again.
  if (fSpeedWindow.full()) fSpeedWindow.set_capacity(fSpeedWindow.capacity() * 2);
  fSpeedWindow.push_back({entry.startTime, entry.gpsSpeed});
  // The absolute difference also discards samples that lie more than 10 s ahead, as after the
  // clock is set back. For samples at 100, 104 and a new one at 111, the first is 11 s away and
  // goes, while 104 stays; a distance of exactly 10 s is kept.
  while (!fSpeedWindow.empty() && std::fabs(fSpeedWindow.front().time - entry.startTime) > kSpeedWindow)
    fSpeedWindow.pop_front();
  double sum = 0;
  int count = 0;
  for (const SpeedSample& e : fSpeedWindow) {
    // A negative speed takes up a place in the window but counts neither in the sum nor in the
    // divisor.
    if (e.speed < 0) continue;
    sum += e.speed;
    ++count;
  }
  // Reached when every sample was negative; it also avoids dividing by zero.
  if (count == 0) return 0;
  const double mean = sum / count;
  // The threshold applies to the mean, not to single samples: 0.3, -1 and 0.5 average 0.4 over two
  // samples and give 0, while 0.3 and 0.7 give 0.5.
  return mean < kMinimumSpeed ? 0 : mean;
}

// ---- elevation ----

void GXOdometerNotifierCompanion::pushElevation(const std::shared_ptr<const GXElevationVector>& changes) {
  fSilo->assertInside();
  GXMutexGuard guard(fMutex);
  // With no Elevation client the changes are neither published nor held, so a client that
  // registers later does not receive them.
  if (!changes || countClients({Type::kNotificationElevation}) == 0) return;
  for (const GXElevationChangeEntry& e : *changes) {
    // Decided for each change separately, so one delivery can be partly published and partly held.
    if (fBatchMode && e.startTime > fNextBatchTime) {
      fBatchedElevations.push_back(e);
      GXLOG(kCategory, kGXLogInfo, "Batch Odometer(Elevation),%f,%d,%d,%ld\n", e.startTime,
            static_cast<int>(e.elevationAscended), static_cast<int>(e.elevationDescended),
            static_cast<long>(fBatchedElevations.size()));
      continue;
    }
    // Empties the held list first to keep arrival order; after the first published change it
    // usually finds nothing.
    notifyBatchedElevation();
    GXLOG(kCategory, kGXLogInfo, "Odometer(Elevation),%f,%d,%d\n", e.startTime, static_cast<int>(e.elevationAscended),
          static_cast<int>(e.elevationDescended));
    Type::NotificationData data;
    data.elevation = e;
    notifyClientsWithData(Type::kNotificationElevation, data, false, -1, false);
  }
}

void GXOdometerNotifierCompanion::notifyCoarseElevation(const std::shared_ptr<const GXCoarseElevationVector>& changes) {
  fSilo->assertInside();
  GXMutexGuard guard(fMutex);
  // Tested before the null check below, so even an empty delivery turns the tracking off when no
  // client is left.
  if (countClients({Type::kNotificationCoarseElevation}) == 0) {
    // Nobody follows them: the coprocessor need not track them.
    if (fOdometer != nullptr) fOdometer->setCoarseElevationTracking(false);
    return;
  }
  if (!changes) return;
  for (const GXCoarseElevationChangeEntry& e : *changes) {
    GXLOG(kCategory, kGXLogInfo, "onCoarseElevation,%f,%d", e.startTime, static_cast<int>(e.elevationAscended));
    Type::NotificationData data;
    data.coarseElevation = e;
    notifyClientsWithData(Type::kNotificationCoarseElevation, data, false, -1, false);
  }
}

// ---- batches ----

void GXOdometerNotifierCompanion::notifyBatchedLocation() {
  // Called for every fix: nothing held is the usual case.
  if (fBatchedLocations.empty()) return;
  GXASSERT_AT(fMutex.isLockedByCurrentThread(), 320);
  GXLOG(kCategory, kGXLogInfo, "Batched locations size %ld\n", static_cast<long>(fBatchedLocations.size()));
  // Moved out first: a publication never re-enters here, but the list must
  // be empty whatever happens below.
  std::vector<GXOdometerEntry> held;
  held.swap(fBatchedLocations);
  // Published as one list, or added to the one being built.
  std::vector<Type::NotificationData> own;
  // While onLocationNotification is collecting a batch, the held entries join its list ahead of
  // the fix that released them, and that method publishes the whole. Otherwise they go into the
  // local list.
  std::vector<Type::NotificationData>& out = fPendingEntries != nullptr ? *fPendingEntries : own;
  Type::NotificationData data;
  for (const GXOdometerEntry& e : held) {
    GXLOG(kCategory, kGXLogInfo, "Batched Odometer(GPS),%f,%f,%f,%f,%f\n", e.startTime, e.deltaDistance,
          e.deltaDistanceAccuracy, e.gpsAltitude, e.gpsSpeed);
    data.odometer = e;
    out.push_back(data);
  }
  // Comparing addresses tells whether this method owns the list; publishing the borrowed one here
  // would deliver its entries twice.
  if (&out == &own) notifyClientsWithDataList(Type::kNotificationOdometer, std::move(own));
}

void GXOdometerNotifierCompanion::notifyBatchedElevation() {
  GXASSERT_AT(fMutex.isLockedByCurrentThread(), 338);
  if (fBatchedElevations.empty()) return;
  GXLOG(kCategory, kGXLogInfo, "Batched elevation size %ld\n", static_cast<long>(fBatchedElevations.size()));
  std::vector<GXElevationChangeEntry> held;
  // The swap leaves the member empty before any delivery starts. Unlike held fixes, these go out
  // as one notification per change.
  held.swap(fBatchedElevations);
  GXSilo::AsyncBatch deliveries;
  Type::NotificationData data;
  for (const GXElevationChangeEntry& e : held) {
    GXLOG(kCategory, kGXLogInfo, "Batched Odometer(Elevation),%f,%d,%d\n", e.startTime,
          static_cast<int>(e.elevationAscended), static_cast<int>(e.elevationDescended));
    data.elevation = e;
    notifyClientsWithData(Type::kNotificationElevation, data, false, -1, false);
  }
}

void GXOdometerNotifierCompanion::setBatchMode(bool on) {
  GXMutexGuard guard(fMutex);
  fBatchMode = on;
  GXLOG(kCategory, kGXLogStatus, "Set Batch mode to %d\n", on ? 1 : 0);
  if (on) {
    if (fGpsSubscribed && fLocationClient) fLocationClient->registerForNotification(LP::kNotificationLocationBatched);
    // Entries that start after this moment are held. With the clock at 1000 the timer is first due
    // at 1180, and then every 180 s. Switching on again while already on restarts that period.
    fNextBatchTime = GXCommonGetCurrentReferenceTime();
    if (fBatchTimer) fBatchTimer->invalidate();
    fBatchTimer = std::make_shared<GXPersistentTimer>(
        "GXOdometerNotifier",
        [weak = fWeak.weak()](GXPersistentTimer&, void*) {
          if (auto* self = weak.get()) self->onBatchTimer();
        },
        this, fSilo, true, fNextBatchTime + kBatchInterval, kBatchInterval, kBatchEarlyFireProportion);
  } else {
    if (fGpsSubscribed && fLocationClient)
      fLocationClient->unregisterForNotification(LP::kNotificationLocationBatched);
    if (fBatchTimer) {
      fBatchTimer->invalidate();
      fBatchTimer.reset();
    }
    fNextBatchTime = kLowest;
  }
  GXLOG(kCategory, kGXLogStatus, "Set next batch time to,%f\n", fNextBatchTime);
  // Runs for both directions, so entries held under the previous setting are not stranded when
  // batching ends or restarts.
  notifyBatchedLocation();
  notifyBatchedElevation();
  // Has to follow the change of fBatchMode, which it reads: switching on gives the assertion up,
  // and switching off takes it if a streaming client is registered.
  updatePowerAssertion();
}

void GXOdometerNotifierCompanion::onBatchTimer() {
  GXMutexGuard guard(fMutex);
  GXLOG(kCategory, kGXLogStatus, "OnBatchTimer\n");
  // Moving the threshold to now starts the next holding period. When the timer fires at 1180,
  // everything held goes out, a fix stamped 1181 is held again, and a late one stamped 1179.5 is
  // published directly.
  fNextBatchTime = GXCommonGetCurrentReferenceTime();
  GXLOG(kCategory, kGXLogStatus, "Set next batch time to,%f\n", fNextBatchTime);
  notifyBatchedLocation();
  notifyBatchedElevation();
}

void GXOdometerNotifierCompanion::updatePowerAssertion() {
  GXMutexGuard guard(fMutex);
  // Clients registered just for Odometer or CoarseElevation do not count. The reference count
  // checks below keep this notifier at one reference at most, so the method can be called after
  // any change without unbalancing take and release.
  const bool streaming =
      !fBatchMode && countClients({Type::kNotificationOdometerActive, Type::kNotificationElevation}) > 0;
  if (!streaming) {
    if (fPowerAssertion.refCount() > 0) {
      GXLOG(kCategory, kGXLogStatus, "Release power assertion\n");
      fPowerAssertion.releasePowerAssertion();
    }
  } else if (fPowerAssertion.refCount() == 0) {
    GXLOG(kCategory, kGXLogStatus, "Take power assertion\n");
    fPowerAssertion.takePowerAssertion(kPowerAssertionReason);
  }
}

void GXOdometerNotifierCompanion::setCoarseElevationTracking(bool on) {
  // Touches no state of the notifier and so takes no lock; without elevation support the request
  // is dropped.
  if (fOdometer != nullptr && fOdometer->isElevationAvailable()) fOdometer->setCoarseElevationTracking(on);
}

// ---- what runs ----

void GXOdometerNotifierCompanion::updateOdometerState() {
  GXASSERT_AT(fMutex.isLockedByCurrentThread(), 125);
  const bool active = countClients({Type::kNotificationOdometerActive}) > 0;
  // An Elevation client alone does not start positioning, and neither does an OdometerActive
  // client while authorization is refused.
  if (active && fIsAuthorized) {
    enableGPS();
  } else {
    disableGPS();
  }
  if (countClients({Type::kNotificationOdometerActive, Type::kNotificationElevation}) > 0) {
    updatePowerAssertion();
  } else {
    GXLOG(kCategory, kGXLogStatus, "No more batching client. Turn off Batch mode\n");
    // Also releases the power assertion, because setBatchMode ends with updatePowerAssertion, so
    // both branches leave it up to date.
    setBatchMode(false);
  }
}

void GXOdometerNotifierCompanion::enableGPS() {
  GXASSERT_AT(fMutex.isLockedByCurrentThread(), 204);
  GXLOG(kCategory, kGXLogStatus, "Enable GPS\n");
  // updateOdometerState calls this on every registration change; the flag keeps the Location
  // registrations from being repeated.
  if (fGpsSubscribed) return;
  GXLOG(kCategory, kGXLogStatus, "Start GPS subscription\n");
  if (fGpsClient) fGpsClient->registerForNotification(LP::kNotificationLocation);
  if (fServiceProviderClient) fServiceProviderClient->registerForNotification(LP::kNotificationLocation);
  fGpsSubscribed = true;
}

void GXOdometerNotifierCompanion::disableGPS() {
  GXASSERT_AT(fMutex.isLockedByCurrentThread(), 218);
  GXLOG(kCategory, kGXLogStatus, "Disable GPS\n");
  if (!fGpsSubscribed) return;
  GXLOG(kCategory, kGXLogStatus, "Stop GPS subscription\n");
  if (fGpsClient) fGpsClient->unregisterForNotification(LP::kNotificationLocation);
  // Withdraws Location alone. The same client keeps its ServiceAuthorization registration, so a
  // later grant is still noticed.
  if (fServiceProviderClient) fServiceProviderClient->unregisterForNotification(LP::kNotificationLocation);
  fGpsSubscribed = false;
}

void GXOdometerNotifierCompanion::updateStateOnAuthorization(bool authorized) {
  GXASSERT_AT(fMutex.isLockedByCurrentThread(), 160);
  GXLOG(kCategory, kGXLogStatus, "Update location authorization, current, %d, new, %d\n", fIsAuthorized ? 1 : 0,
        authorized ? 1 : 0);
  if (authorized == fIsAuthorized) return;
  // New clients drop every registration of the old ones.
  makeLocationClients();
  // Tied to authorization and not to the client count: it stays registered while positioning is
  // off.
  if (authorized) fLocationClient->registerForNotification(LP::kNotificationOdometerBuffered);
  makeServiceProviderClient();
  // The new clients hold no Location registration.
  fGpsSubscribed = false;
  // updateOdometerState reads this to choose between enableGPS and disableGPS, so it is stored
  // first.
  fIsAuthorized = authorized;
  updateOdometerState();
}

bool GXOdometerNotifierCompanion::checkAuthorization() {
  // The device-wide setting is tested first; when it is off the authorization cache is not asked.
  if (GXCommonGetLocationServicesState() != kGXLocationServicesEnabled) {
    GXLOG(kCategory, kGXLogStatus, "Location services are disabled for motion classification\n");
    return false;
  }
  // Only 0 grants access, so this nonzero start value means refusal when there is no cache proxy
  // to ask.
  int32_t answer = 4;
  if (fAuthorizationCache)
    answer = fAuthorizationCache->syncget(&GXClientAuthorizationCacheProtocol::syncgetAuthorizationOfClientForServiceMask,
                                          fClientKey, uint64_t{0});
  if (answer != 0) {
    GXLOG(kCategory, kGXLogStatus, "Motion calibration system service is disabled.\n");
    return false;
  }
  return true;
}
