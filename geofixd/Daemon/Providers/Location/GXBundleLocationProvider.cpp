#include "geofixd/Daemon/Providers/Location/GXBundleLocationProvider.h"

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <vector>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Providers/Location/GXBatchedLocations.h"
#include "geofixd/Daemon/Providers/Location/GXBundleLocationProviderContext.h"
#include "geofixd/Daemon/Providers/Location/GXLocationRecordBytes.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/apps/AppRegistry.h"
#include "platform/locationclient/LocationClient.h"

namespace {

constexpr const char* kCategory = "Generic";
using LP = GXLocationProvider_Type::Notification;

// Desired-accuracy codes of the library.
constexpr int32_t kAccuracyBest = -1;
constexpr int32_t kAccuracyHundredMeters = 100;
constexpr int32_t kAccuracyThreeKilometers = 3000;
constexpr int32_t kAccuracyBystander = 0x7FFFFFFE;
constexpr int32_t kAccuracyLeech = 0x7FFFFFFF;
constexpr int32_t kAccuracyWifiBatchActive = 0x7FFFFFFC;
constexpr int32_t kAccuracyWifiBatchOpportunistic = 0x7FFFFFFD;
constexpr int32_t kAuthorizedAlways = 3;
// Errors below this code mean the location is unavailable.
constexpr int32_t kUnavailableErrorLimit = 2;

std::mutex& serviceNameMutex() {
  static std::mutex& m = *new std::mutex();
  return m;
}
std::string& serviceName() {
  static std::string& name = *new std::string(plat::locationclient::kServiceName);
  return name;
}

bool pathExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

void GXBundleLocationProvider::setServiceNameForTesting(const std::string& name) {
  std::lock_guard<std::mutex> lock(serviceNameMutex());
  serviceName() = name;
}

GXBundleLocationProvider::GXBundleLocationProvider(const char* name, std::shared_ptr<GXSilo> silo,
                                                   const std::string& bundleIdentifier, const std::string& bundlePath)
    : GXLocationProvider(name, silo), fContext(std::make_shared<GXBundleLocationProviderContext>(this, silo)) {
  GXMutexGuard guard(fMutex);
  // Made here, in the provider's silo, so that clients of other silos can
  // attach to the instance.
  serviceAdapter();
  if (bundleIdentifier.empty() && bundlePath.empty()) {
    GXLOG_ERROR("BLP: attempting to create bundle location provider with NULL bundle path and NULL bundle identifier");
    return;
  }
  if (!bundlePath.empty()) {
    if (pathExists(bundlePath)) {
      fBundlePath = bundlePath;
    } else {
      GXLOG_ERROR("BLP: bundle path does not exist, %s", GXLogBounded(bundlePath).c_str());
    }
  }
  if (!bundleIdentifier.empty()) {
    if (plat::apps::findApplication(bundleIdentifier)) {
      fBundleIdentifier = bundleIdentifier;
    } else {
      GXLOG_ERROR("BLP: no application installed backed by bundle identifier, %s",
                  GXLogBounded(bundleIdentifier).c_str());
    }
  }
  fLocationClient = createClient();
}

GXBundleLocationProvider::~GXBundleLocationProvider() {
  fContext->invalidate();
  for (auto* client : {&fLocationClient, &fBystanderClient, &fWifiBatchClient}) {
    if (*client) (*client)->invalidate();
    client->reset();
  }
}

std::string GXBundleLocationProvider::identity() const {
  return "bundleIdentifier, " + fBundleIdentifier.value_or("(null)") + ", bundlePath, " +
         fBundlePath.value_or("(null)");
}

std::shared_ptr<plat::locationclient::Client> GXBundleLocationProvider::createClient(bool batches) {
  if (!fBundlePath && !fBundleIdentifier) {
    GXLOG_ERROR("BLP: Need a bundle path or a bundle identifier.");
    return nullptr;
  }
  // The library never waits inside a call, so no thread is needed for it:
  // it is made here, in the provider's silo.
  std::weak_ptr<GXBundleLocationProviderContext> weak = fContext;
  std::string service;
  {
    std::lock_guard<std::mutex> lock(serviceNameMutex());
    service = serviceName();
  }
  auto client = plat::locationclient::Client::create(
      [weak, batches](const std::shared_ptr<plat::locationclient::Client>& c, int32_t event, void*) {
        std::shared_ptr<GXBundleLocationProviderContext> context = weak.lock();
        if (!context || !context->isValid()) return;
        // Read on the library's queue, in order: read in the silo later, a
        // second message would be published twice and the first never.
        std::vector<uint8_t> records;
        if (event == plat::locationclient::kEventLocation && c) c->lastLocations(records);
        context->silo()->async([context, c, event, batches, records = std::move(records)] {
          GXBundleLocationProvider* provider = context->provider();
          if (!provider) return;
          if (batches) {
            provider->handleBatchEvent(c, event, records);
          } else {
            provider->handleClientEvent(c, event, records);
          }
        });
      },
      nullptr, fBundleIdentifier.value_or(""), fBundlePath.value_or(""), service);
  if (!client) {
    GXLOG_ERROR("BLP: Couldn't create client for bundle path %s", identity().c_str());
    return nullptr;
  }
  client->setAllowsMapCorrection(false);
  return client;
}

bool GXBundleLocationProvider::registerForNotification(int32_t client, const Notification& notification) {
  return registerForNotification(client, notification, RegInfo{});
}

bool GXBundleLocationProvider::registerForNotification(int32_t client, const Notification& notification,
                                                       const RegInfo& info) {
  GXMutexGuard guard(fMutex);
  // The template's registration: fine and coarse stay levels of their own.
  if (!Base::registerForNotification(client, notification, info)) return false;
  switch (notification) {
    case GXLocationProvider_Type::kNotificationLocation:
    case GXLocationProvider_Type::kNotificationLocationFine:
    case GXLocationProvider_Type::kNotificationLocationCoarse:
    case GXLocationProvider_Type::kNotificationLocationSpectator:
    case GXLocationProvider_Type::kNotificationLocationBystander:
    case GXLocationProvider_Type::kNotificationLocationLeech:
    case GXLocationProvider_Type::kNotificationWifiLocationBatched:
      registerForAppropriateLocationAccuracy();
      break;
    default:
      break;
  }
  return true;
}

bool GXBundleLocationProvider::unregisterForNotification(int32_t client, const Notification& notification) {
  return Base::unregisterForNotification(client, notification);
}

bool GXBundleLocationProvider::registerForNotificationInternal(const Notification& notification) {
  GXASSERT(fMutex.isLockedByCurrentThread());
  if (notification == GXLocationProvider_Type::kNotificationLocationSpectator ||
      notification == GXLocationProvider_Type::kNotificationLocationBystander ||
      notification == GXLocationProvider_Type::kNotificationLocationLeech) {
    if (!fBystanderClient) fBystanderClient = createClient();
  }
  if (notification == GXLocationProvider_Type::kNotificationLocationSpectator ||
      notification == GXLocationProvider_Type::kNotificationLocationBystander ||
      notification == GXLocationProvider_Type::kNotificationLocationLeech ||
      notification == GXLocationProvider_Type::kNotificationWifiLocationBatched) {
    if (!fWifiBatchClient) fWifiBatchClient = createClient(true);
  }
  return true;
}

bool GXBundleLocationProvider::unregisterForNotificationInternal(const Notification& notification) {
  registerForAppropriateLocationAccuracy();
  return GXLocationProvider::unregisterForNotificationInternal(notification);
}

bool GXBundleLocationProvider::hasClients(Notification notification) {
  auto record = fNotifications.find(static_cast<int32_t>(notification));
  return record != fNotifications.end() && !record->second.registrations.empty();
}

double GXBundleLocationProvider::smallestDistanceFilter(std::initializer_list<Notification> notifications) {
  double smallest = std::numeric_limits<double>::max();
  for (Notification notification : notifications) {
    auto record = fNotifications.find(static_cast<int32_t>(notification));
    if (record == fNotifications.end()) continue;
    for (const auto& [client, info] : record->second.registrations) smallest = std::min(smallest, info.distanceFilter);
  }
  return smallest;
}

void GXBundleLocationProvider::registerForAppropriateLocationAccuracy() {
  GXASSERT(fMutex.isLockedByCurrentThread());
  const std::string who = identity();
  if (fLocationClient) {
    const bool best = hasClients(GXLocationProvider_Type::kNotificationLocation);
    const bool fine = hasClients(GXLocationProvider_Type::kNotificationLocationFine);
    const bool coarse = hasClients(GXLocationProvider_Type::kNotificationLocationCoarse);
    const int32_t accuracy = best   ? kAccuracyBest
                             : fine ? kAccuracyHundredMeters
                             : coarse ? kAccuracyThreeKilometers
                                      : kAccuracyBystander;
    GXLOG(kCategory, kGXLogStatus, "BLP: Registering with desired accuracy %d (%s)", accuracy, who.c_str());
    if (best || fine || coarse) {
      const double filter = smallestDistanceFilter({GXLocationProvider_Type::kNotificationLocation,
                                                    GXLocationProvider_Type::kNotificationLocationCoarse,
                                                    GXLocationProvider_Type::kNotificationLocationFine});
      GXLOG(kCategory, kGXLogStatus, "BLP: Location distance filter is now %.2f (%s)", filter, who.c_str());
      fLocationClient->startLocationUpdates(accuracy, filter);
      fLocationRequest = Request{accuracy, filter};
    } else {
      GXLOG(kCategory, kGXLogStatus, "BLP: Stopping location updates (%s)", who.c_str());
      fLocationClient->stopLocationUpdates();
      fLocationRequest.reset();
    }
  }
  if (fBystanderClient) {
    int32_t accuracy = 0;
    if (hasClients(GXLocationProvider_Type::kNotificationLocationBystander)) {
      accuracy = kAccuracyBystander;
    } else if (hasClients(GXLocationProvider_Type::kNotificationLocationSpectator)) {
      GXLOG(kCategory, kGXLogWarning, "BLP: GXBundleLocationProvider does not support spectators (%s)", who.c_str());
      accuracy = kAccuracyBystander;
    } else if (hasClients(GXLocationProvider_Type::kNotificationLocationLeech)) {
      accuracy = kAccuracyLeech;
    } else {
      GXLOG(kCategory, kGXLogStatus, "BLP: Stopping bystander location updates (%s)", who.c_str());
      fBystanderClient->stopLocationUpdates();
      fBystanderRequest.reset();
      registerForWifiBatches();
      return;
    }
    const double filter = smallestDistanceFilter({GXLocationProvider_Type::kNotificationLocationSpectator,
                                                  GXLocationProvider_Type::kNotificationLocationBystander,
                                                  GXLocationProvider_Type::kNotificationLocationLeech});
    GXLOG(kCategory, kGXLogStatus, "BLP: Bystander distance filter is now %.2f (%s)", filter, who.c_str());
    fBystanderClient->startLocationUpdates(accuracy, filter);
    fBystanderRequest = Request{accuracy, filter};
  }
  registerForWifiBatches();
}

void GXBundleLocationProvider::registerForWifiBatches() {
  if (!fWifiBatchClient) return;
  const std::string bundleId = fBundleIdentifier.value_or("(null)");
  auto record = fNotifications.find(static_cast<int32_t>(GXLocationProvider_Type::kNotificationWifiLocationBatched));
  if (record == fNotifications.end() || record->second.registrations.empty()) {
    fWifiBatchClient->stopLocationUpdates();
    fWifiBatchRequest.reset();
    GXLOG(kCategory, kGXLogStatus, "BLP: stopping wifi location batch, bundleId, %s", bundleId.c_str());
    return;
  }
  bool active = false;
  for (const auto& [client, info] : record->second.registrations) active = active || info.wifiBatchActive;
  GXLOG(kCategory, kGXLogStatus, "WsbReg, bundleId, %s, active, %d, clients, %ld", bundleId.c_str(), active,
        static_cast<long>(record->second.registrations.size()));
  GXLOG(kCategory, kGXLogStatus, "BLP: starting wifi location batch, bundleId, %s", bundleId.c_str());
  const int32_t accuracy = active ? kAccuracyWifiBatchActive : kAccuracyWifiBatchOpportunistic;
  const double filter = smallestDistanceFilter({GXLocationProvider_Type::kNotificationWifiLocationBatched});
  fWifiBatchClient->startLocationUpdates(accuracy, filter);
  fWifiBatchRequest = Request{accuracy, filter};
}

void GXBundleLocationProvider::handleClientEvent(const std::shared_ptr<plat::locationclient::Client>& client,
                                                 int32_t event, const std::vector<uint8_t>& bytes) {
  GXMutexGuard guard(fMutex);
  const std::string who = identity();
  NotificationData empty;
  switch (event) {
    case plat::locationclient::kEventLocation: {
      std::vector<GXClientLocation> records;
      if (!GXClientLocationsFromBytes(bytes.data(), bytes.size(), records) || records.empty()) {
        GXLOG(kCategory, kGXLogWarning, "Could not get location from location event (%s)", who.c_str());
        return;
      }
      NotificationData data;
      data.location = records.back();
      notifyClientsWithData(GXLocationProvider_Type::kNotificationLocation, data, false, -1, false);
      return;
    }
    case plat::locationclient::kEventLocationUnavailable:
      notifyClientsWithData(GXLocationProvider_Type::kNotificationLocationUnavailable, empty, false, -1, false);
      return;
    case plat::locationclient::kEventError: {
      const std::optional<int32_t> code = client ? client->lastErrorCode() : std::nullopt;
      if (code && *code < kUnavailableErrorLimit) {
        notifyClientsWithData(GXLocationProvider_Type::kNotificationLocationUnavailable, empty, true, -1, false);
      }
      return;
    }
    case plat::locationclient::kEventAuthorizationChanged: {
      const std::optional<int32_t> status = client ? client->authorizationStatus() : std::nullopt;
      if (!status) {
        GXLOG(kCategory, kGXLogWarning, "BLP: Could not get authorization status (%s)", who.c_str());
      } else if (*status == kAuthorizedAlways) {
        clearNotification(GXLocationProvider_Type::kNotificationLocationUnavailable);
        GXClientLocation stored;
        if (!getLastLocation(stored)) registerForAppropriateLocationAccuracy();
      } else {
        clearLastLocation();
        notifyClientsWithData(GXLocationProvider_Type::kNotificationLocationUnavailable, empty, true, -1, false);
      }
      notifyClientsWithData(GXLocationProvider_Type::kNotificationServiceAuthorization, empty, false, -1, false);
      return;
    }
    default:
      return;
  }
}

void GXBundleLocationProvider::handleBatchEvent(const std::shared_ptr<plat::locationclient::Client>& client,
                                                int32_t event, const std::vector<uint8_t>& bytes) {
  GXMutexGuard guard(fMutex);
  if (event != plat::locationclient::kEventLocation || !fWifiBatchClient || client != fWifiBatchClient) return;
  std::vector<GXClientLocation> records;
  if (!GXClientLocationsFromBytes(bytes.data(), bytes.size(), records) || records.empty()) return;
  NotificationData data;
  data.location = records.back();
  data.batchedLocations = std::make_shared<GXBatchedLocations>(records.data(), static_cast<int32_t>(records.size()));
  notifyClientsWithData(GXLocationProvider_Type::kNotificationWifiLocationBatched, data, false, -1, false);
}

int32_t GXBundleLocationProvider::authorizationStatus() {
  GXMutexGuard guard(fMutex);
  if (!fLocationClient) return 0;
  std::optional<int32_t> status = fLocationClient->authorizationStatus();
  if (!status) {
    GXLOG_ERROR("BLP: Couldn't retrieve authorization status for %s", identity().c_str());
    return 0;
  }
  return *status;
}

bool GXBundleLocationProvider::retrieveLocation(GXClientLocation& location) {
  GXMutexGuard guard(fMutex);
  if (!fLocationClient) return false;
  std::vector<uint8_t> bytes;
  std::vector<GXClientLocation> records;
  if (!fLocationClient->lastLocation(bytes)) return false;
  if (!GXClientLocationsFromBytes(bytes.data(), bytes.size(), records) || records.empty()) {
    GXLOG(kCategory, kGXLogWarning, "BLP: Couldn't retrieve location for %s", identity().c_str());
    return false;
  }
  location = records.back();
  return true;
}

void GXBundleLocationProvider::markAsHavingReceivedLocation() {
  GXMutexGuard guard(fMutex);
  if (fLocationClient) fLocationClient->markAsHavingReceivedLocation();
}

void GXBundleLocationProvider::setProxyForRemoteClient(bool proxy) {
  GXMutexGuard guard(fMutex);
  if (fLocationClient) fLocationClient->setProxyForRemoteClient(proxy);
}

void GXBundleLocationProvider::requestAuthorization(int32_t status) {
  GXMutexGuard guard(fMutex);
  if (fLocationClient) fLocationClient->requestAuthorization(status);
}

void GXBundleLocationProvider::setShowLocationPrompt(bool show) {
  GXMutexGuard guard(fMutex);
  if (fLocationClient) fLocationClient->setShowLocationPrompt(show);
}

namespace GXBundleLocationProvider_Type {
std::unique_ptr<Client> Client::create(GXBundleLocationProvider* provider, Callback callback, void* context,
                                       std::shared_ptr<GXSilo> silo) {
  return std::make_unique<Client>(provider, std::move(silo), std::move(callback), context);
}
}  // namespace GXBundleLocationProvider_Type
