#include "geofixd/Daemon/Providers/Location/GXLocationProvider.h"

#include <cmath>
#include <cstdio>

#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXNameValuePair.h"

using namespace GXLocationProvider_Type;

namespace {

constexpr const char* kCategory = "Location";

bool isLocationLevel(Notification n) {
  switch (n) {
    case kNotificationLocation:
    case kNotificationLocationFine:
    case kNotificationLocationCoarse:
    case kNotificationLocationSpectator:
    case kNotificationLocationBystander:
    case kNotificationLocationLeech:
    case kNotificationLocationUnfiltered:
      return true;
    default:
      return false;
  }
}

bool isRestampedLevel(Notification n) {
  return isLocationLevel(n) && n != kNotificationLocationLeech;
}

// Fine and coarse are registration levels only: they are kept as Location.
Notification folded(Notification n) {
  return n == kNotificationLocationFine || n == kNotificationLocationCoarse ? kNotificationLocation : n;
}

}  // namespace

GXLocationProvider::GXLocationProvider(const char* name, std::shared_ptr<GXSilo> silo)
    : Base(name, std::move(silo)) {
  checkEnable(name);
}

GXLocationProvider::~GXLocationProvider() = default;

void GXLocationProvider::shutdown() {
  GXMutexGuard guard(fMutex);
  fShutdown = true;
}

bool GXLocationProvider::registerForNotification(int32_t client, const Notification& notification) {
  return registerForNotification(client, notification, RegInfo{});
}

bool GXLocationProvider::registerForNotification(int32_t client, const Notification& notification,
                                                 const RegInfo& info) {
  GXMutexGuard guard(fMutex);
  GXLOG(kCategory, kGXLogStatus,
        "CLIENT: registerForNotification, register for notification, %d, %s, desiredAccuracy, %.1lf, "
        "operatingMode, %d\n",
        static_cast<int>(notification), toString(notification), info.desiredAccuracy, info.operatingMode);
  return Base::registerForNotification(client, folded(notification), info);
}

bool GXLocationProvider::unregisterForNotification(int32_t client, const Notification& notification) {
  return Base::unregisterForNotification(client, folded(notification));
}

void GXLocationProvider::clearNotification(const Notification& notification) {
  GXMutexGuard guard(fMutex);
  if (notification == kNotificationLocationUnavailable) fUnavailableSent = false;
  Base::clearNotification(notification);
}

bool GXLocationProvider::getNotification(const Notification& notification, NotificationData& data) {
  GXMutexGuard guard(fMutex);
  if (!Base::getNotification(notification, data)) return false;
  if (!fRestamp || !isRestampedLevel(notification)) return true;
  // A stored fix handed out later must not look older than it is current
  // for: it is presented as seen now, within what is left of its lifespan.
  GXClientLocation& l = data.location;
  const double now = GXCommonGetCurrentReferenceTime();
  const double age = ageOf(l, now);
  if (l.lifespan < 0) {
    l.timestamp = now;
  } else if (age > l.lifespan) {
    // At its expiry, counted by its age.
    l.timestamp = now - (age - l.lifespan);
    l.lifespan = 0;
  } else {
    l.timestamp = now;
    l.lifespan -= age;
  }
  const std::string label = "Restored-" + fName;
  GXLOG(kCategory, kGXLogStatus,
        "Type,%s,Pos,%d,%+.10f,%+.10f,Accuracy,%.3f,Type,%d,%s,LocationTimestamp,%.3f,Age,%.3f,Lifespan,%.3f,\n",
        label.c_str(), static_cast<int>(notification), l.coordinate.latitude, l.coordinate.longitude,
        l.horizontalAccuracy, l.type, GXLocationTypeShortName(l.type), l.timestamp, now - l.timestamp, l.lifespan);
  return true;
}

double GXLocationProvider::ageOf(const GXClientLocation& location, double now) {
  return std::fabs(now - location.timestamp);
}

bool GXLocationProvider::validLocation(const GXClientLocation& l) {
  const double lat = l.coordinate.latitude;
  const double lon = l.coordinate.longitude;
  // Written so that a NaN fails every test.
  if (!(lat >= -90.0 && lat <= 90.0 && lon >= -180.0 && lon <= 180.0)) {
    GXLOG_ERROR("Provider %s is notifying clients of an invalid position (<%+.8f,%+.8f>)\n", fName.c_str(), lat, lon);
    return false;
  }
  // A simulated or streamed fix may carry any number here: one that is none
  // (NaN, an infinity) would reach every client as the fix's accuracy.
  if (!std::isfinite(l.horizontalAccuracy)) {
    GXLOG_ERROR("Provider %s is notifying clients of an invalid accuracy %.2f\n", fName.c_str(), l.horizontalAccuracy);
    return false;
  }
  if (l.verticalAccuracy >= 0 && !(l.altitude > -500.0 && l.altitude < 1000000.0)) {
    GXLOG_ERROR("Provider %s is notifying clients of an invalid altitude %.2f (accuracy %.2f)\n", fName.c_str(),
                l.altitude, l.verticalAccuracy);
    return false;
  }
  if (lat == 0.0 && lon == 0.0) {
    GXLOG_ERROR("Provider %s is notifying clients of a <0,0> position\n", fName.c_str());
    return false;
  }
  return true;
}

void GXLocationProvider::send(const Notification& notification, const NotificationData& data, bool keep,
                              int32_t client) {
  // One client: the levels it has not registered for only remember the data.
  if (client != -1 && !isRegisteredFor(client, notification)) {
    if (keep) {
      Base::setNotification(notification, data);
    } else {
      Base::clearNotification(notification);
    }
    return;
  }
  Base::notifyClientsWithData(notification, data, keep, client, false);
}

void GXLocationProvider::notifyClientsWithData(const Notification& notification, const NotificationData& data,
                                               bool keep, int32_t client, bool simulated) {
  GXASSERT(fMutex.isLockedByCurrentThread());
  if (!fEnabled && notification != kNotificationXtraFileAvailable) return;
  // Every level of a fix reaches a silo's clients in one task of theirs.
  GXSilo::AsyncBatch batch;
  if (isLocationLevel(notification) && simulated != fSimulation) {
    GXLOG(kCategory, kGXLogStatus, "Ignoring location for %s\n", fName.c_str());
    return;
  }
  switch (notification) {
    case kNotificationLocationFine:
    case kNotificationLocationCoarse:
      GXLOG(kCategory, kGXLogWarning, "Should not be sending coarse and fine notifications directly\n");
      break;
    case kNotificationLocation: {
      const GXClientLocation& l = data.location;
      if (GXCommonGetCurrentReferenceTime() < l.timestamp + l.lifespan) {
        clearNotification(kNotificationLocationUnavailable);
      }
      if (!validLocation(l)) return;
      for (Notification level : {kNotificationLocationSpectator, kNotificationLocationBystander,
                                 kNotificationLocationCoarse, kNotificationLocationFine,
                                 kNotificationLocationLeech}) {
        send(level, data, keep, client);
      }
      break;
    }
    case kNotificationLocationUnavailable:
      for (Notification level : {kNotificationLocation, kNotificationLocationCoarse, kNotificationLocationFine,
                                 kNotificationLocationSpectator, kNotificationLocationBystander,
                                 kNotificationLocationLeech}) {
        Base::clearNotification(level);
      }
      if (fUnavailableSent) return;
      GXLOG(kCategory, kGXLogStatus, "Sending location unavailable notification through for %s\n", fName.c_str());
      fUnavailableSent = true;
      break;
    default:
      break;
  }
  send(notification, data, keep, client);
}

std::string GXLocationProvider::notificationName(const Notification& notification) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(notification));
  return text;
}

bool GXLocationProvider::registerForNotificationInternal(const Notification& /*notification*/) { return true; }

bool GXLocationProvider::unregisterForNotificationInternal(const Notification& /*notification*/) {
  const Notification levels[] = {kNotificationLocationCoarse, kNotificationLocationFine, kNotificationLocation};
  if (countClientsForNotifications(levels, 3) == 0) clearNotification(kNotificationLocationUnavailable);
  return true;
}

bool GXLocationProvider::isRegisteredFor(int32_t client, Notification notification) {
  auto record = fNotifications.find(static_cast<int32_t>(notification));
  return record != fNotifications.end() && record->second.registrations.count(client) != 0;
}

bool GXLocationProvider::shouldNotifyClient(int32_t client, const Notification& notification,
                                            const NotificationData& /*data*/, const char& /*info*/,
                                            RegInfo& /*registration*/) {
  // Levels from strongest to weakest; a client gets a fix only at the
  // strongest level it registered for.
  static constexpr Notification kLevels[] = {kNotificationLocation, kNotificationLocationFine,
                                             kNotificationLocationCoarse, kNotificationLocationSpectator,
                                             kNotificationLocationBystander};
  int index = -1;
  for (int i = 0; i < 5; ++i) {
    if (kLevels[i] == notification) index = i;
  }
  if (index <= 0) return true;
  for (int stronger = 0; stronger < index; ++stronger) {
    if (isRegisteredFor(client, kLevels[stronger])) return false;
  }
  return true;
}

void GXLocationProvider::start() {
  GXMutexGuard guard(fMutex);
}

bool GXLocationProvider::updateRegistrationInfoForClient(int32_t client, const Notification& notification,
                                                         const RegInfo& info) {
  GXMutexGuard guard(fMutex);
  auto record = fNotifications.find(static_cast<int32_t>(notification));
  if (record != fNotifications.end()) {
    auto registration = record->second.registrations.find(client);
    if (registration != record->second.registrations.end()) {
      GXLOG(kCategory, kGXLogStatus,
            "CLIENT: updateRegistrationInfoForClient, client, %d, notification, %d, %s, from desiredAccuracy, "
            "%.1lf, to, %.1lf\n",
            client, static_cast<int>(notification), toString(notification), registration->second.desiredAccuracy,
            info.desiredAccuracy);
      registration->second = info;
      return true;
    }
  }
  GXLOG(kCategory, kGXLogStatus, "CLIENT: updateRegistrationInfoForClient, no notification, client, %d, "
        "notification, %d, %s\n", client, static_cast<int>(notification), toString(notification));
  return false;
}

bool GXLocationProvider::getLastLocation(GXClientLocation& location) {
  GXMutexGuard guard(fMutex);
  NotificationData data;
  if (!getNotification(kNotificationLocation, data)) return false;
  location = data.location;
  return true;
}

bool GXLocationProvider::isLocationUnavailableSent() { return fUnavailableSent; }

void GXLocationProvider::sendSimulatedLocation(const GXClientLocation& location,
                                               const GXClientLocationPrivate& companion) {
  GXMutexGuard guard(fMutex);
  GXLOG(kCategory, kGXLogStatus, "Sending through simulated location for %s\n", fName.c_str());
  NotificationData data;
  data.location = location;
  data.locationPrivate = companion;
  notifyClientsWithData(kNotificationLocation, data, false, -1, true);
}

void GXLocationProvider::sendSimulatedLocationUnavailable() {
  GXMutexGuard guard(fMutex);
  notifyClientsWithData(kNotificationLocationUnavailable, NotificationData{}, false, -1, true);
}

void GXLocationProvider::setSimulationEnabled(bool enabled) {
  GXMutexGuard guard(fMutex);
  GXLOG(kCategory, kGXLogStatus, "Simulation is now %s for %s\n", enabled ? "enabled" : "disabled", fName.c_str());
  fSimulation = enabled;
  clearNotification(kNotificationLocationUnavailable);
  clearNotification(kNotificationLocation);
  fUnavailableSent = false;
  NotificationData data;
  data.active = enabled;
  GXLOG(kCategory, kGXLogStatus, "Notifying\n");
  notifyClientsWithData(kNotificationSimulation, data, true, -1, false);
}

bool GXLocationProvider::isSimulationEnabled() { return fSimulation; }

void GXLocationProvider::storeLastLocation(const GXClientLocation& location) {
  GXMutexGuard guard(fMutex);
  storePublishedLocation(location);
  NotificationData data;
  data.location = location;
  setNotification(kNotificationLocationUnfiltered, data);
}

void GXLocationProvider::storePublishedLocation(const GXClientLocation& location) {
  GXMutexGuard guard(fMutex);
  NotificationData data;
  data.location = location;
  for (Notification level : {kNotificationLocation, kNotificationLocationCoarse, kNotificationLocationFine,
                             kNotificationLocationSpectator, kNotificationLocationBystander}) {
    setNotification(level, data);
  }
}

void GXLocationProvider::clearLastLocation() {
  GXMutexGuard guard(fMutex);
  for (Notification level : {kNotificationLocation, kNotificationLocationCoarse, kNotificationLocationFine,
                             kNotificationLocationSpectator, kNotificationLocationBystander,
                             kNotificationLocationUnfiltered, kNotificationLocationLeech}) {
    clearNotification(level);
  }
}

bool GXLocationProvider::checkEnable(const char* name) {
  bool decided = false;
  GXNameValuePair providers;
  bool value = true;
  if (name != nullptr && GXDaemonSettings::instance()->get("LocationProviders", providers, -1) &&
      providers.get(name, value, -1)) {
    fEnabled = value;
    decided = true;
  }
  if (!fEnabled) {
    GXLOG(kCategory, kGXLogWarning, "provider %s disabled - will run but not send locations to clients\n",
          name ? name : "");
  }
  GXLOG(kCategory, kGXLogStatus, " Location Provider (%s) set to (%d)\n", name ? name : "", fEnabled ? 1 : 0);
  return decided;
}

void GXLocationProvider::setRestampOnRestore(bool restamp) {
  GXMutexGuard guard(fMutex);
  fRestamp = restamp;
}

int32_t GXLocationProvider::getMinimumOperatingMode(const Notification& notification) {
  GXMutexGuard guard(fMutex);
  auto record = fNotifications.find(static_cast<int32_t>(notification));
  if (record == fNotifications.end() || record->second.registrations.empty()) return 0;
  int32_t minimum = 20;
  for (const auto& [client, info] : record->second.registrations) {
    if (info.operatingMode == 0) return 0;
    if (info.operatingMode < minimum) minimum = info.operatingMode;
  }
  return minimum;
}

// ---- the adapter ----

const GXIntersiloProtocol& GXLocationProviderProtocol::protocol() {
  static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(
      GXIntersiloProtocol::Builder("GXLocationProviderProtocol")
          .adopts(GXNotifierServiceProtocol::protocol())
          .op("updateNotification:withRegistrationInfo:forClient:",
              &GXLocationProviderProtocol::updateNotificationWithRegistrationInfoForClient)
          .GX_INTERSILO_OP(GXLocationProviderProtocol, start)
          .GX_INTERSILO_OP(GXLocationProviderProtocol, shutdown)
          .op("setSimulationEnabled:", &GXLocationProviderProtocol::setSimulationEnabled)
          .build());
  return p;
}

GXLocationProvider* GXLocationProviderAdapter::locationProvider() const {
  return dynamic_cast<GXLocationProvider*>(notifier());
}

void GXLocationProviderAdapter::updateNotificationWithRegistrationInfoForClient(
    int32_t notification, std::shared_ptr<GXNotifierData> info, GXIntersiloReturnAddress coparty) {
  silo()->assertInside();
  GXLocationProvider* provider = locationProvider();
  const int32_t client = provider != nullptr ? notifierClientNumForCoparty(coparty) : -1;
  if (provider == nullptr || !info || info->data() == nullptr ||
      !provider->updateRegistrationInfoForClient(client, static_cast<Notification>(notification),
                                                 *static_cast<const RegInfo*>(info->data()))) {
    GXLOG(kCategory, kGXLogStatus, "Failed to updateRegistrationInfoForClient %p (%d)\n",
          static_cast<const void*>(coparty.proxy().get()), client);
  }
}

void GXLocationProviderAdapter::start() {
  silo()->assertInside();
  if (GXLocationProvider* provider = locationProvider()) provider->start();
}

void GXLocationProviderAdapter::shutdown() {
  silo()->assertInside();
  if (GXLocationProvider* provider = locationProvider()) provider->shutdown();
}

void GXLocationProviderAdapter::setSimulationEnabled(bool enabled) {
  silo()->assertInside();
  if (GXLocationProvider* provider = locationProvider()) provider->setSimulationEnabled(enabled);
}

// ---- the client ----

std::unique_ptr<GXLocationProvider_Type::Client> GXLocationProvider_Type::Client::create(
    Callback callback, void* context, std::shared_ptr<GXSilo> silo, GXLocationProvider* provider) {
  return std::make_unique<Client>(static_cast<GXNotifierBase*>(provider), std::move(silo), std::move(callback),
                                  context);
}

void GXLocationProvider_Type::Client::updateRegistrationInfo(const Notification& notification, const RegInfo& info) {
  if (!fServiceProxy || !fServiceProxy->conformsToProtocol(GXLocationProviderProtocol::protocol())) return;
  fServiceProxy->async(&GXLocationProviderProtocol::updateNotificationWithRegistrationInfoForClient,
                       static_cast<int32_t>(notification), GXNotifierData::createWithCopy(info),
                       GXIntersiloReturnAddress(fClientAdapter));
}

void GXLocationProvider_Type::Client::start() {
  if (!fServiceProxy || !fServiceProxy->conformsToProtocol(GXLocationProviderProtocol::protocol())) return;
  fServiceProxy->async(&GXLocationProviderProtocol::start);
}

void GXLocationProvider_Type::Client::shutdown() {
  if (!fServiceProxy || !fServiceProxy->conformsToProtocol(GXLocationProviderProtocol::protocol())) return;
  fServiceProxy->async(&GXLocationProviderProtocol::shutdown);
}

void GXLocationProvider_Type::Client::setSimulationEnabled(bool enabled) {
  if (!fServiceProxy || !fServiceProxy->conformsToProtocol(GXLocationProviderProtocol::protocol())) return;
  fServiceProxy->async(&GXLocationProviderProtocol::setSimulationEnabled, enabled);
}
