/*
 * Decides which stored fences may be monitored and tells listeners and the client manager when
 * that changes. Fences live in the fence database, and permission comes from the authorization
 * cache at each query, so a denied client's rows can stay stored while they are filtered out.
 * Changes go to the database first, then out as notifications, then into a client status check
 * queued on the silo. The notification handlers run inside that silo and hold fMutex, and they
 * call helpers that lock it again. Without an open database, queries return nothing and changes
 * are refused.
 */
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceAuthorizationManager.h"

#include <utility>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Core/GXClientAuthorizationCache.h"
#include "geofixd/Daemon/Core/GXClientManagerAdapter.h"
#include "geofixd/Daemon/Intersilo/GXDaemonStatus.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXNotifierData.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceDatabase.h"
#include "geofixd/Daemon/Providers/Location/GXClientManagerSubscriber.h"
#include "geofixd/Shared/GXCommonSystemSettings.h"
#include "geofixd/Shared/GXLogInterface.h"

// Fence texts and coordinates go to the daemon's log file, never to the
// system log.
#define AUTH_LOG(category, level, ...)                                      \
  do {                                                                      \
    if (GXLogIsEnabled((category), (level)))                                \
      GXLogPrint((category), true, (level), __PRETTY_FUNCTION__, __VA_ARGS__); \
  } while (0)
// The arguments sit behind the level check in AUTH_LOG, so they are not evaluated when the level
// is off and must have no side effects.
#define ALOG(...) AUTH_LOG("Generic", kGXLogStatus, __VA_ARGS__)
#define AWARN(...) AUTH_LOG("Generic", kGXLogWarning, __VA_ARGS__)

namespace {

namespace AT = GXFenceAuthorizationManager_Type;
namespace CT = GXClientManager_Type;
using Fence = GXFenceManager_Type::Fence;

bool locationServicesEnabled() { return GXCommonGetLocationServicesState() == kGXLocationServicesEnabled; }

}  // namespace

GXFenceAuthorizationManager::GXFenceAuthorizationManager(std::shared_ptr<GXSilo> silo)
    : GXNotifier("FenceAuthorizationManager", silo), fSilo(std::move(silo)) {
  // Construction has to happen inside the silo, as the notification handlers do.
  fSilo->assertInside();
  fAuthorizationCache = GXServiceVendor::proxyForService("GXClientAuthorizationCache");

  // The callbacks hold a weak reference, not `this`, so one that arrives after the destructor has
  // begun finds null and does nothing.
  auto weak = fWeak.weak();
  fClientManagerClient = std::make_unique<GXClientManagerSubscriber>(
      GXClientManagerSubscriber::kService, fSilo,
      [weak](int32_t, const CT::Notification& n, const CT::NotificationData& d, void*) {
        if (auto* self = weak.get()) self->onClientNotification(n, d);
      },
      this);
  for (auto n : {CT::kNotificationUninstallation, CT::kNotificationLocationServicesStatus, CT::kNotificationReset,
                 CT::kNotificationAuthorization, CT::kNotificationReauthorization})
    fClientManagerClient->registerForNotification(n);
  fDaemonStatusClient = GXDaemonStatus_Type::Client::create(
      [weak](int32_t, const GXDaemonStatus_Type::Notification& n, const GXDaemonStatus_Type::NotificationData& d,
             void*) {
        if (auto* self = weak.get()) self->onStatusNotification(n, d);
      },
      this, fSilo);
  fDaemonStatusClient->registerForNotification(GXDaemonStatus_Type::kNotificationAirplaneMode);
  fDaemonStatusClient->registerForNotification(GXDaemonStatus_Type::kNotificationMigration);
  fDataProtectionClient = GXDataProtectionManager_Type::Client::create(
      [weak](int32_t, const GXDataProtectionManager_Type::Notification& n,
             const GXDataProtectionManager_Type::NotificationData& d, void*) {
        if (auto* self = weak.get()) self->onDataProtectionNotification(n, d);
      },
      this, fSilo);
  fDataProtectionClient->registerForNotification(GXDataProtectionManager_Type::kNotificationEncryptedDataAvailability);

  // Has to be set before createFenceDatabase, which returns at once while it is false.
  fWasUnlockedSinceBoot = true;
  createFenceDatabase("GXFenceAuthorizationManager");

  bool answered = false;
  bool airplane = false;
  // The lambda writes to locals by reference, which works because doSync finishes with the block
  // before it returns. `answered` stays false if the block does not run, gets a null status or the
  // query fails; airplane mode then counts as off.
  GXDaemonStatus::doSync([&](GXDaemonStatus* status) { answered = status && status->getAirplaneMode(airplane); });
  if (!answered) {
    GXLOG_ERROR("Fence: can't check airplane mode\n");
    airplane = false;
  }
  fAirplaneMode = airplane;
}

GXFenceAuthorizationManager::~GXFenceAuthorizationManager() {
  // Comes first, so that status checks still queued on the silo and late callbacks can't reach
  // members that are being torn down. The three subscriptions are then released in the reverse
  // order of their creation.
  fWeak.invalidate();
  fAuthorizationCache.reset();
  fDataProtectionClient.reset();
  fDaemonStatusClient.reset();
  fClientManagerClient.reset();
}

std::string GXFenceAuthorizationManager::notificationName(const AT::Notification& notification) {
  return std::to_string(static_cast<int32_t>(notification));
}

void GXFenceAuthorizationManager::publish(AT::Notification notification, const FencesVector& fences) {
  // Handlers such as onClientNotification call this with fMutex already held, so the mutex must
  // let the same thread lock it again.
  GXMutexGuard guard(fMutex);
  notifyClientsWithData(notification, fences, false, -1, false);
}

// For paths that expect an open database: a null one is logged and asserted, and where the
// assertion does not stop the process the caller gets false and must return. Paths that may run
// before the first unlock test fFenceDatabase directly instead.
bool GXFenceAuthorizationManager::requireDatabase(const char* what) {
  if (fFenceDatabase) return true;
  GXLOG_ERROR("Fence: sMessage, %s, fFenceDatabase is NULL\n", what);
  GXASSERT(false);
  return false;
}

// ---------------------------------------------------------------------------
// Authorization

int32_t GXFenceAuthorizationManager::lookUp(const std::string& key) {
  // This result is neither of the two that the callers accept, so without the cache nobody counts
  // as authorized.
  if (!fAuthorizationCache) return kGXClientRegistrationResultFailedUnavailable;
  return fAuthorizationCache->syncget(&GXClientAuthorizationCacheProtocol::syncgetAuthorizationOfClientForServiceMask,
                                      std::string(key), uint64_t{kRegionMonitoringServiceMask});
}

bool GXFenceAuthorizationManager::isClientAuthorized(const std::string& clientKey) {
  CT::Name name;
  // The parsed name serves the log line; the lookup itself uses the client key.
  CT::Name::fromClientKey(clientKey, name);
  const int32_t result = lookUp(clientKey);
  ALOG("Fence: isClientAuthorized, %s, %s, %s, GXClientRegistrationResult, %d\n",
       GXLogBounded(name.executable).c_str(), GXLogBounded(name.bundleId).c_str(),
       GXLogBounded(name.bundlePath).c_str(), result);
  // The owner of a fence needs the full "always" permission. A result of allowed-when-in-use fails
  // here, though it is enough for an on-behalf bundle below.
  return result == kGXClientRegistrationResultAllowedAlways;
}

bool GXFenceAuthorizationManager::isOnBehalfBundleAuthorized(const std::string& bundleId) {
  // isFenceOwnerAuthorized handles an empty bundle before it calls this, so the warning points to
  // some other caller.
  if (bundleId.empty()) {
    AWARN("Empty bundle identifier should be passed in here\n");
    return true;
  }
  const int32_t result = lookUp(bundleId);
  return result == kGXClientRegistrationResultAllowedAlways || result == kGXClientRegistrationResultAllowedWhenInUse;
}

bool GXFenceAuthorizationManager::isFenceOwnerAuthorized(const std::string& bundleId,
                                                         const std::string& onBehalfBundleId) {
  // Both parties must pass. The owner is checked first, and a denied owner saves the second
  // lookup.
  if (!isClientAuthorized(bundleId)) return false;
  return onBehalfBundleId.empty() || isOnBehalfBundleAuthorized(onBehalfBundleId);
}

// ---------------------------------------------------------------------------
// The store

void GXFenceAuthorizationManager::getAuthorizedFences(FencesVector& fences) {
  // Cleared before the early returns, so that a vector used again by the caller can't keep fences
  // from an earlier call.
  fences.clear();
  if (!fFenceDatabase) {
    ALOG("Fence: getAuthorizedFences, no region monitoring before the first unlock\n");
    return;
  }
  if (!locationServicesEnabled()) {
    ALOG("Location services are disabled; no monitored fences\n");
    return;
  }
  fFenceDatabase->getAllFences(fences);
  ALOG("Retrieved %ld fences from database\n", static_cast<long>(fences.size()));
  // Filters in place. The iterator moves on by itself for a fence that is kept, while erase
  // already returns the next one: with A, B, C and B denied, erasing B leaves the iterator on C
  // and the list as A, C.
  for (auto it = fences.begin(); it != fences.end();) {
    if (isFenceOwnerAuthorized(it->bundleId, it->onBehalfBundleId)) {
      ++it;
      continue;
    }
    // Logged before the erase, which destroys the element that `it` points to.
    ALOG("%s/%s is not authorized; removing from authorized fences list\n", GXLogBounded(it->bundleId).c_str(),
         GXLogBounded(it->name).c_str());
    it = fences.erase(it);
  }
}

// Returns what is stored, with no check of permission or of location services, unlike
// getAuthorizedFences.
void GXFenceAuthorizationManager::getFencesForBundle(const std::string& bundleId, FencesVector& fences) {
  fences.clear();
  if (!fFenceDatabase) {
    ALOG("Fence: getFencesForBundle, no region monitoring before the first unlock\n");
    return;
  }
  fFenceDatabase->getFencesForBundle(bundleId, fences);
}

// Differs from getFencesForBundle in the query: this one also covers the on-behalf relation. It
// does not filter by permission either.
void GXFenceAuthorizationManager::getAllFencesForBundle(const std::string& bundleId, FencesVector& fences) {
  fences.clear();
  if (!fFenceDatabase) {
    ALOG("Fence: getAllFencesForBundle, no region monitoring before the first unlock\n");
    return;
  }
  fFenceDatabase->getFencesForBundleIncludingOnBehalf(bundleId, fences);
}

void GXFenceAuthorizationManager::isFenceAuthorized(const Fence& fence, bool& isRegistered, bool& isAuthorized) {
  if (!fFenceDatabase) {
    ALOG("Fence: isFenceAuthorized, no region monitoring before the first unlock\n");
    return;
  }
  isRegistered = false;
  isAuthorized = false;
  Fence stored;
  isRegistered = fFenceDatabase->getFenceWithBundleAndOnBehalf(fence.bundleId, fence.onBehalfBundleId, fence.name,
                                                              stored);
  // Permission is judged on the owner read from the stored row. For a fence that is not registered
  // no lookup is made and isAuthorized stays false.
  if (isRegistered) isAuthorized = isFenceOwnerAuthorized(stored.bundleId, stored.onBehalfBundleId);
  ALOG("Fence: isFenceAuthorized, [%s]/%s/%s, isRegistered, %d, isAuthorized, %d\n",
       GXLogBounded(stored.onBehalfBundleId).c_str(), GXLogBounded(stored.bundleId).c_str(),
       GXLogBounded(stored.name).c_str(), isRegistered, isAuthorized);
}

bool GXFenceAuthorizationManager::addFence(const Fence& fence) {
  if (!fFenceDatabase) {
    GXLOG_ERROR("Fence: addFence, can't add fence before the first unlock\n");
    return false;
  }
  ALOG("Adding fence, %s\n", fence.description().c_str());
  AUTH_LOG("LOCATION", kGXLogStatus, "Type,%s,Pos,%d,%+.10f,%+.10f,Accuracy,%.3f,Add,1,BundleId,%s,Name,%s,\n",
           "Fence", 1, fence.latitude, fence.longitude, fence.effectiveDistance, GXLogBounded(fence.bundleId).c_str(),
           GXLogBounded(fence.name).c_str());
  // A refused insert ends here, so listeners hear only of fences that were stored.
  if (!fFenceDatabase->addFence(fence)) return false;
  // Sent after the insert, so a listener that queries the store in response can find the new
  // fence.
  publish(AT::kNotificationFenceAddition, {fence});
  checkClientStatus(fence.bundleId, true);
  return true;
}

bool GXFenceAuthorizationManager::replaceFence(const Fence& fence) {
  if (!fFenceDatabase) {
    GXLOG_ERROR("Fence: addFence, can't add fence before the first unlock\n");
    return false;
  }
  Fence old;
  const bool hadOld =
      fFenceDatabase->getFenceWithBundleAndOnBehalf(fence.bundleId, fence.onBehalfBundleId, fence.name, old);
  // With nothing to replace this is a plain add. addFence then does its own logging, notification
  // and status check, so listeners get an addition without a removal.
  if (!hadOld) return addFence(fence);
  ALOG("Removing fence %s/%s\n", GXLogBounded(old.bundleId).c_str(), GXLogBounded(old.name).c_str());
  ALOG("Adding fence, %s\n", fence.description().c_str());
  AUTH_LOG("LOCATION", kGXLogStatus, "Type,%s,Pos,%d,%+.10f,%+.10f,Accuracy,%.3f,Add,1,BundleId,%s,Name,%s,\n",
           "Fence", 1, fence.latitude, fence.longitude, fence.effectiveDistance, GXLogBounded(fence.bundleId).c_str(),
           GXLogBounded(fence.name).c_str());
  // Both statements or neither: a refused insert keeps the old fence.
  fFenceDatabase->beginTransaction();
  // If the removal fails, the insert is not tried. Either failure leads to the rollback, and
  // nothing has been published by then.
  if (!fFenceDatabase->removeFence(old) || !fFenceDatabase->addFence(fence)) {
    fFenceDatabase->rollback();
    return false;
  }
  if (fFenceDatabase->endTransaction() != 0) return false;
  // Published after the commit, so a failed replacement stays silent. The removal goes first and
  // carries the old values: in the other order, a listener that matches fences by owner and name
  // would drop the new one.
  publish(AT::kNotificationFenceRemoval, {old});
  publish(AT::kNotificationFenceAddition, {fence});
  checkClientStatus(fence.bundleId, true);
  return true;
}

bool GXFenceAuthorizationManager::removeFence(const Fence& fence) {
  if (!fFenceDatabase) {
    GXLOG_ERROR("Fence: removeFence, can't remove fence before the first unlock\n");
    return false;
  }
  ALOG("Removing fence %s/%s\n", GXLogBounded(fence.bundleId).c_str(), GXLogBounded(fence.name).c_str());
  fFenceDatabase->removeFence(fence);
  publish(AT::kNotificationFenceRemoval, {fence});
  checkClientStatus(fence.bundleId, false);
  return true;
}

void GXFenceAuthorizationManager::removeFences(const std::string& bundleId) {
  if (!fFenceDatabase) {
    GXLOG_ERROR("Fence: removeFences, can't remove fence before the first unlock\n");
    return;
  }
  ALOG("Removing all fences for %s\n", GXLogBounded(bundleId).c_str());
  FencesVector fences;
  // The list has to be read before the rows are deleted, because the notification below needs the
  // removed fences. This method queues no status check; the uninstallation handler does that after
  // the call.
  fFenceDatabase->getFencesForBundleIncludingOnBehalf(bundleId, fences);
  fFenceDatabase->removeAllFencesForBundleIncludingOnBehalf(bundleId);
  publish(AT::kNotificationFenceRemoval, fences);
}

bool GXFenceAuthorizationManager::hasMonitoredFences(const std::string& clientKey) {
  if (!fFenceDatabase) {
    ALOG("Fence: hasMonitoredFences, no region monitoring before the first unlock\n");
    return false;
  }
  // Tested for null above, so numFences does not reach its assertion from here.
  const int32_t count = numFences(clientKey);
  const bool authorized = isClientAuthorized(clientKey);
  ALOG("%d fences for %s; authorized %d\n", count, GXLogBounded(clientKey).c_str(), authorized);
  // Needs at least one fence as well as permission. For example, 3 fences and a when-in-use result
  // give false, as do 0 fences with full permission.
  return count > 0 && authorized;
}

int32_t GXFenceAuthorizationManager::numFences(const std::string& clientKey) {
  // -1 means that there is no database, which callers must keep apart from 0, no fences.
  if (!requireDatabase("numFences")) return -1;
  return fFenceDatabase->numFencesForBundle(clientKey);
}

int32_t GXFenceAuthorizationManager::numFencesIncludingOnBehalf(const std::string& clientKey) {
  // Gives the same -1 as numFences, but without the error log and the assertion.
  if (!fFenceDatabase) return -1;
  return fFenceDatabase->numFencesForBundleIncludingOnBehalf(clientKey);
}

void GXFenceAuthorizationManager::lastDownloadTimeChanged(const std::string& bundleId,
                                                          const std::string& onBehalfBundleId,
                                                          const std::string& name, double time) {
  if (!fFenceDatabase) {
    ALOG("Fence: lastDownloadTimeChanged, no region monitoring before the first unlock\n");
    return;
  }
  fFenceDatabase->lastDownloadTimeChanged(bundleId, onBehalfBundleId, name, time);
}

void GXFenceAuthorizationManager::markDataDownloadInvalid() {
  if (!fFenceDatabase) {
    ALOG("Fence: markDataDownloadInvalid, no region monitoring before the first unlock\n");
    return;
  }
  fFenceDatabase->markDataDownloadInvalid();
}

// ---------------------------------------------------------------------------
// Region use reports

void GXFenceAuthorizationManager::updateAuthorizedClients() {
  GXMutexGuard guard(fMutex);
  if (!fFenceDatabase) {
    GXLOG_ERROR("Fence: updateAuthorizedClients, can't add fence before the first unlock\n");
    return;
  }
  const bool enabled = locationServicesEnabled();
  ALOG("Fence: updateAuthorizedClients, locationServicesEnabled, %d\n", enabled);
  std::vector<std::string> ids;
  // Visits only the clients that the database lists. One whose last fence has just gone may be
  // absent here, so the code that removes fences queues its own check.
  fFenceDatabase->getBundleIds(ids);
  for (const std::string& id : ids) {
    ALOG("Fence: checkClientStatus, %s\n", GXLogBounded(id).c_str());
    checkClientStatus(id, enabled);
  }
}

void GXFenceAuthorizationManager::checkClientStatus(const std::string& clientKey, bool monitoringAdded) {
  // Runs later on the silo, so the check sees the store as it is then, after the caller's change.
  // The key is copied because the caller's string may be gone by that time, and the weak reference
  // covers the manager itself.
  fSilo->async([weak = fWeak.weak(), clientKey, monitoringAdded] {
    if (auto* self = weak.get()) self->checkClientStatusInternal(clientKey, monitoringAdded);
  });
}

void GXFenceAuthorizationManager::checkClientStatusInternal(const std::string& clientKey, bool monitoringAdded) {
  GXMutexGuard guard(fMutex);
  CT::Name name;
  CT::Name::fromClientKey(clientKey, name);
  const bool has = hasMonitoredFences(clientKey);
  ALOG("%s: hasMonitoredFences %d, monitoringAdded %d airplane %d\n", GXLogBounded(clientKey).c_str(), has,
       monitoringAdded, fAirplaneMode);
  // Worked out afresh from the current state; monitoringAdded goes to the log and has no part in
  // it. A client with 3 fences and full permission gives false in airplane mode, and true at the
  // next check after the mode ends.
  const bool on = has && !fAirplaneMode;
  if (on) {
    ALOG("%s is now a fence client, airplane, %d\n", GXLogBounded(clientKey).c_str(), fAirplaneMode);
  } else {
    ALOG("%s is no longer a fence client, airplane, %d\n", GXLogBounded(clientKey).c_str(), fAirplaneMode);
  }
  // The proxy is fetched for each report, and the report is dropped if there is none.
  if (auto manager = GXServiceVendor::proxyForService(GXClientManagerSubscriber::kService))
    manager->async(&GXClientManagerProtocol::setClientsRegionOfTypeTo, GXNotifierData::createWithCopy(name),
                   int32_t{kGXClientServiceTypeCircular}, on);
}

void GXFenceAuthorizationManager::createFenceDatabase(const char* reason) {
  GXMutexGuard guard(fMutex);
  ALOG("Fence: createFenceDatabase, fFenceDatabase, %p, fWasUnlockedSinceBoot, %d, reason, %s\n",
       static_cast<void*>(fFenceDatabase.get()), fWasUnlockedSinceBoot, reason);
  // Makes repeated calls harmless: an open database is kept, and none is opened before the first
  // unlock.
  if (fFenceDatabase || !fWasUnlockedSinceBoot) return;
  try {
    fFenceDatabase = std::make_unique<GXFenceDatabase>();
  } catch (const std::exception& e) {
    // A failed open leaves fFenceDatabase null, so a later data protection notification can try
    // again.
    GXLOG_ERROR("Fence: can't open the fence database, %s\n", e.what());
  }
}

void GXFenceAuthorizationManager::releaseFenceDatabase() {
  GXMutexGuard guard(fMutex);
  ALOG("Fence: releaseFenceDatabase, fFenceDatabase, %p, fWasUnlockedSinceBoot, %d\n",
       static_cast<void*>(fFenceDatabase.get()), fWasUnlockedSinceBoot);
}

// ---------------------------------------------------------------------------
// Notifications

void GXFenceAuthorizationManager::onClientNotification(const CT::Notification& notification,
                                                       const CT::NotificationData& data) {
  // Each case that touches the store first calls requireDatabase and gives up without one.
  // Reauthorization just sends a notice, so it has no such test.
  fSilo->assertInside();
  GXMutexGuard guard(fMutex);
  const std::string clientKey = data.name.getClientKey();
  ALOG("Fence: onClientNotification, %s\n", GXLogBounded(clientKey).c_str());
  switch (notification) {
    case CT::kNotificationReset:
      if (!requireDatabase("kNotificationReset")) return;
      AWARN("Reset received; sending reset notification\n");
      publish(AT::kNotificationFenceReset, {});
      return;
    case CT::kNotificationUninstallation:
      if (!requireDatabase("kNotificationUninstallation")) return;
      ALOG("Removing fences for uninstalled app %s\n", GXLogBounded(data.name.bundleId).c_str());
      removeFences(data.name.bundleId);
      checkClientStatus(clientKey, false);
      return;
    case CT::kNotificationAuthorization: {
      if (!requireDatabase("kNotificationAuthorization")) return;
      ALOG("Fence: kNotificationAuthorization, exec, %s, bundleId, %s, bundlePath, %s, clientKey, %s\n",
           GXLogBounded(data.name.executable).c_str(), GXLogBounded(data.name.bundleId).c_str(),
           GXLogBounded(data.name.bundlePath).c_str(), GXLogBounded(clientKey).c_str());
      // Asks the cache for the present state instead of reading it from the notification. The
      // answer selects both the kind of notice and the cleaning below.
      const bool authorized = isClientAuthorized(clientKey);
      if (authorized) {
        ALOG("Enabling all fences for newly authorized app %s\n", GXLogBounded(clientKey).c_str());
      } else {
        ALOG("Fence: kNotificationAuthorization cleaning, %s\n", GXLogBounded(data.name.bundleId).c_str());
        // By client key: a client known only by its path has an empty bundle
        // identifier, which would match every row without an on-behalf bundle.
        fFenceDatabase->markDataDownloadInvalidForBundleIncludingOnBehalf(clientKey);
        ALOG("Disabling all fences for denied app %s\n", GXLogBounded(clientKey).c_str());
      }
      FencesVector fences;
      // False is a failed query, while an empty list is a client without fences. Both end here,
      // with nothing to publish and no status check.
      if (!fFenceDatabase->getFencesForBundleIncludingOnBehalf(clientKey, fences)) {
        AWARN("Could not retrieve fences from database for client %s\n", GXLogBounded(clientKey).c_str());
        return;
      }
      if (fences.empty()) {
        ALOG("There are no fences for client %s\n", GXLogBounded(clientKey).c_str());
        return;
      }
      // A denial leaves the rows in the database. For example, an app with 2 fences that is denied
      // gets a removal notice with both, and when it is allowed again an addition notice with the
      // same 2.
      publish(authorized ? AT::kNotificationFenceAddition : AT::kNotificationFenceRemoval, fences);
      checkClientStatus(clientKey, authorized);
      return;
    }
    case CT::kNotificationLocationServicesStatus: {
      if (!requireDatabase("kNotificationLocationServicesStatus")) return;
      const bool enabled = data.locationServicesState == 1;
      ALOG("Location services is now %s; sending reset notification\n", enabled ? "enabled" : "disabled");
      publish(AT::kNotificationFenceReset, {});
      updateAuthorizedClients();
      // Turning location services off deletes no fence. Only the status and the download marks are
      // cleared, and getAuthorizedFences returns an empty list until the services are on again.
      if (!enabled) {
        ALOG("Fence: Location services is now disabled; clearing fence status\n");
        fFenceDatabase->clearAllFenceStatus();
        ALOG("Fence: invalidating download date\n");
        fFenceDatabase->markDataDownloadInvalid();
      }
      return;
    }
    case CT::kNotificationReauthorization:
      ALOG("Reauthorizing clients by triggering fence reset\n");
      publish(AT::kNotificationFenceReset, {});
      return;
    default:
      AWARN("Got unknown client notification %d\n", static_cast<int>(notification));
      return;
  }
}

void GXFenceAuthorizationManager::onStatusNotification(const GXDaemonStatus_Type::Notification& notification,
                                                       const GXDaemonStatus_Type::NotificationData& data) {
  fSilo->assertInside();
  GXMutexGuard guard(fMutex);
  if (notification == GXDaemonStatus_Type::kNotificationAirplaneMode) {
    if (!requireDatabase("kNotificationAirplaneMode")) return;
    bool current = false;
    GXDaemonStatus::doSync([&](GXDaemonStatus* status) {
      if (status) status->getAirplaneMode(current);
    });
    ALOG("Fence: Got kNotificationAirplaneMode, airplaneMode, %d, %d\n", data.boolean, current);
    // Stored before updateAuthorizedClients, since the checks it queues read this field. The value
    // comes from the notification; `current` is only logged.
    fAirplaneMode = data.boolean;
    updateAuthorizedClients();
  } else if (notification == GXDaemonStatus_Type::kNotificationMigration) {
    if (!requireDatabase("kNotificationMigration")) return;
    ALOG("Fence: Got kNotificationMigration\n");
    // Airplane mode has not changed here, but each listed client is checked against the present
    // store and permissions.
    updateAuthorizedClients();
  } else {
    AWARN("Fence: unknown notification, %d\n", static_cast<int>(notification));
  }
}

void GXFenceAuthorizationManager::onDataProtectionNotification(
    const GXDataProtectionManager_Type::Notification& notification,
    const GXDataProtectionManager_Type::NotificationData& data) {
  fSilo->assertInside();
  if (notification != GXDataProtectionManager_Type::kNotificationEncryptedDataAvailability) return;
  GXMutexGuard guard(fMutex);
  const bool available = data.availability == GXDataProtectionManager_Type::kDataAvailable;
  // Has to be worked out before the database is opened below, as afterwards the pointer would be
  // set and this would be false. The first notice of available data with no database gives true; a
  // later one, with the database open, gives false and sends no second reset.
  const bool startMonitoring = available && !fFenceDatabase;
  ALOG("Fence: notification, kNotificationEncryptedDataAvailability, data.availability, %d, unlockedSinceBoot, from, "
       "%d, to, %d, isStartMonitoring, %d\n",
       static_cast<int>(data.availability), fWasUnlockedSinceBoot, available, startMonitoring);
  if (available) fWasUnlockedSinceBoot = true;
  // Tests the lasting flag, not `available`: once the device has been unlocked, a missing database
  // is tried again on each of these notifications.
  if (!fFenceDatabase && fWasUnlockedSinceBoot) createFenceDatabase("kNotificationEncryptedDataAvailability");
  if (startMonitoring) {
    // The reset tells listeners to start over now that stored fences can be read, and the update
    // then reports each listed client to the client manager.
    publish(AT::kNotificationFenceReset, {});
    updateAuthorizedClients();
  }
}

std::unique_ptr<GXFenceAuthorizationManager_Type::Client> GXFenceAuthorizationManager_Type::Client::create(
    GXFenceAuthorizationManager* manager, Callback callback, void* context, std::shared_ptr<GXSilo> silo) {
  // The caller owns the returned client. The callback and the silo are moved into it, while the
  // manager and the context are passed as plain pointers.
  return std::make_unique<Client>(static_cast<GXNotifierBase*>(manager), std::move(silo), std::move(callback),
                                  context);
}
