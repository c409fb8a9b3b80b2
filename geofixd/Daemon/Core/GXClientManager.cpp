#include "geofixd/Daemon/Core/GXClientManager.h"

#include <cstdio>
#include <mutex>
#include <utility>

#include "geofixd/Daemon/Core/GXBundleKeyValueCache.h"
#include "geofixd/Daemon/Core/GXClientAuthorizationCache.h"
#include "geofixd/Daemon/Core/GXClientDictionaryUtilities.h"
#include "geofixd/Daemon/Core/GXClientManagerAdapter.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCommonSystemSettings.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "platform/apps/AppRegistry.h"
#include "platform/notify/SystemNotificationCenter.h"
#include "platform/paths/Paths.h"

using GXClientManager_Type::Name;

namespace {

constexpr const char* kAuthorizationNotification = "com.zarvo.geofixd.authorization";
constexpr const char* kPreauthorizedEntitlement = "com.zarvo.geofixd.preauthorized";
// This platform is never a watch.
constexpr bool kIsWatch = false;

std::mutex gInstanceMutex;
GXClientManager* gInstance = nullptr;

double now() { return GXCommonGetCurrentReferenceTime(); }

void postSystemWide(const char* name) { plat::SystemNotificationCenter::shared().post(name); }

const char* maskLogName(int32_t status) {
  switch (status) {
    case kGXClientAuthorizationStatusNotDetermined:
      return "Invalid(Unset)";
    case kGXClientAuthorizationStatusDenied:
      return "Never";
    case kGXClientAuthorizationStatusAuthorizedAlways:
      return "Always";
    case kGXClientAuthorizationStatusAuthorizedWhenInUse:
      return "WhenInUse";
    default:
      return "Never(because_invalid)";
  }
}

GXVodeduzuZictionaryUtilitiesAuthorizationMask maskForStatus(int32_t status) {
  switch (status) {
    case kGXClientAuthorizationStatusNotDetermined:
      return kGXAuthorizationMaskUnset;
    case kGXClientAuthorizationStatusAuthorizedAlways:
      return kGXAuthorizationMaskAlways;
    case kGXClientAuthorizationStatusAuthorizedWhenInUse:
      return kGXAuthorizationMaskWhenInUse;
    default:
      return kGXAuthorizationMaskNever;
  }
}

}  // namespace

GXClientManager::GXClientManager(std::shared_ptr<GXSilo> silo)
    : GXNotifier("GXClientManager", silo),
      fClientsStore(silo, "clients", GXPersistentStore::kDomainCache, 0, 2),
      fStoreToken(std::make_shared<GXClientManager*>(this)) {
  GXMutexGuard guard(fMutex);
  fInUseAssertions.max_load_factor(1.0);
  fLocationServicesState = GXCommonGetLocationServicesState();
  fGpsNetworkTestMode = GXCommonIsGpsNetworkTestMode();
  fNumEnablePromptsPerApplication = 2;
  // Naming the protocol links the cache's registration into every program
  // that has a manager.
  (void)GXClientAuthorizationCacheProtocol::protocol();
  fAuthorizationCache = GXServiceVendor::proxyForService("GXClientAuthorizationCache");
  GXLOG("Generic", kGXLogStatus, "AUTHSYNC: isWatch: %d, isCompanion: %d\n",
        kIsWatch ? 1 : 0, GXPlatformInfo::instance().isWatchCompanion() ? 1 : 0);
  int prompts = 0;
  if (GXDaemonSettings::instance()->get("NumEnablePromptsPerApplication", prompts, -1)) {
    fNumEnablePromptsPerApplication = prompts;
    GXLOG("Generic", kGXLogWarning, "Maximum location services enabled prompts per application overridden to %d\n",
          prompts);
  }
  sendAllClientsToCache();
  enumerateBundles();
  if (fLocationServicesState != kGXLocationServicesEnabled) {
    GXClientManager_Type::NotificationData data;
    data.locationServicesState = fLocationServicesState;
    notifyClientsWithData(GXClientManager_Type::kNotificationLocationServicesStatus, data, true, -1, false);
  }
  // The platform's social-network account services and their applications,
  // denied together.
  fDaemonAppCouplings = {
      {"Chirper", plat::paths::map("/System/Library/Accounts/ChirperAccounts.bundle"), "com.zarvo.chirper"},
      {"Facepage", plat::paths::map("/System/Library/Accounts/FacepageAccounts.bundle"), "com.zarvo.facepage"},
      {"Picturely", plat::paths::map("/System/Library/Accounts/PicturelyAccounts.bundle"), "com.zarvo.picturely"},
  };
  postSystemWide(kAuthorizationNotification);
}

GXClientManager::~GXClientManager() {
  fClientsStore.setStoreInterval(0, nullptr, nullptr);
  fStoreToken.reset();
  fAuthorizationCache.reset();
  std::lock_guard<std::mutex> guard(gInstanceMutex);
  if (gInstance == this) gInstance = nullptr;
}

GXClientManager* GXClientManager::instanceForSilo(const std::shared_ptr<GXSilo>& silo) {
  static std::once_flag once;
  std::call_once(once, [&] {
    auto* manager = new GXClientManager(silo);  // lives until the process ends
    {
      std::lock_guard<std::mutex> guard(gInstanceMutex);
      gInstance = manager;
    }
    manager->setStoreInterval(kStoreInterval);
  });
  std::lock_guard<std::mutex> guard(gInstanceMutex);
  GXASSERT(gInstance && gInstance->fClientsStore.getSilo() == silo);
  return gInstance;
}

bool GXClientManager::doSync(const std::function<void(GXClientManager*)>& block) {
  (void)GXClientManagerProtocol::protocol();  // links the adapter's registration
  auto proxy = GXServiceVendor::proxyForService("GXClientManager");
  if (!proxy) return false;
  return proxy->syncget(&GXClientManagerProtocol::syncgetDoSync, GXClientManagerProtocol::Block(block)) == 0;
}

void GXClientManager::shutdownInstance() {
  GXClientManager* manager = nullptr;
  {
    std::lock_guard<std::mutex> guard(gInstanceMutex);
    manager = gInstance;
  }
  if (!manager) return;
  manager->fClientsStore.getSilo()->sync([manager] {
    GXMutexGuard guard(manager->fMutex);
    manager->setStoreInterval(0);
    if (!manager->fClientsStore.store()) GXLOG_ERROR("could not store clients data\n");
  });
}

void GXClientManager::shutdown() {
  GXMutexGuard guard(fMutex);
  GXNotifier::shutdown();
}

std::string GXClientManager::notificationName(const GXClientManager_Type::Notification& notification) {
  return std::to_string(static_cast<int>(notification));
}

void GXClientManager::onStoreTimer(plat::RunLoopTimer&, void* info) {
  // On the daemon run loop: hop into the silo; a manager gone meanwhile is
  // not touched.
  auto* token = static_cast<std::shared_ptr<GXClientManager*>*>(info);
  std::weak_ptr<GXClientManager*> weak = *token;
  GXClientManager* manager = **token;
  manager->fClientsStore.getSilo()->async([weak] {
    auto alive = weak.lock();
    if (!alive) return;
    GXClientManager* self = *alive;
    GXMutexGuard guard(self->fMutex);
    self->fClientsStore.storeAndRearm();
  });
}

void GXClientManager::setStoreInterval(double interval) {
  fClientsStore.setStoreInterval(interval, interval > 0 ? &GXClientManager::onStoreTimer : nullptr,
                                 interval > 0 ? &fStoreToken : nullptr);
}

// ---- entries -----------------------------------------------------------------

bool GXClientManager::readEntry(const std::string& key, GXNameValuePair& entry) {
  entry.clear();
  return fClientsStore.get(key, entry, -1);
}

void GXClientManager::writeEntry(const std::string& key, const GXNameValuePair& entry) { fClientsStore.set(key, entry); }

GXNameValuePair GXClientManager::copyEntry(const std::string& clientKey) {
  GXMutexGuard guard(fMutex);
  GXNameValuePair entry;
  readEntry(clientKey, entry);
  return entry;
}

void GXClientManager::storeNow() {
  if (!fClientsStore.store()) GXLOG_ERROR("could not store clients data\n");
}

void GXClientManager::publish(GXClientManager_Type::Notification notification, const Name& name) {
  GXClientManager_Type::NotificationData data;
  data.name = name;
  notifyClientsWithData(notification, data, false, -1, false);
}

void GXClientManager::sendAllClientsToCache() {
  if (!fAuthorizationCache) return;
  std::vector<std::string> keys;
  if (!fClientsStore.getKeys(keys)) {
    fAuthorizationCache->async(&GXClientAuthorizationCacheProtocol::clearAuthorizationOfClients);
    return;
  }
  plat::ValueRef all = plat::Value::dictionary();
  for (const std::string& key : keys) {
    Name name;
    Name::fromClientKey(key, name);
    all->setEntry(key, plat::Value::dictionary(
                           {{"auth", plat::Value::int64(getClientEffectiveRegistrationResult(name))},
                            {"mask", plat::Value::int64(255)}}));
  }
  fAuthorizationCache->async(&GXClientAuthorizationCacheProtocol::setAllClients, all);
}

// ---- registration results -------------------------------------------------------

bool GXClientManager::isClientWhitelisted(const Name& name) {
  GXASSERT(fMutex.isLockedByCurrentThread());
  GXLOG("Generic", kGXLogStatus, "isClientWhitelisted, %s, %s, %s\n", name.executable.c_str(), name.bundleId.c_str(),
        name.bundlePath.c_str());
  if (!name.bundlePath.empty()) {
    GXLOG("Generic", kGXLogStatus, "Un-whitelisting anything that has explicitly specified a bundle path: %s\n",
          name.bundlePath.c_str());
    return false;
  }
  const std::string key = name.getClientKey();
  for (const auto& [raw, client] : fClients) {
    if (client->getClientName().getClientKey() != key) continue;
    bool value = false;
    return client->checkEntitlement(kPreauthorizedEntitlement, value) && value;
  }
  return false;
}

GXClientRegistrationResult GXClientManager::getClientStaticRegistrationResult(const Name& name) {
  GXMutexGuard guard(fMutex);
  const std::string description = name.description();
  if (isClientWhitelisted(name)) {
    GXLOG("Generic", kGXLogStatus, "allowing internal executable %s\n", description.c_str());
    return kGXClientRegistrationResultAllowedAlways;
  }
  if (name.bundleId.empty() && name.bundlePath.empty()) {
    GXLOG("Generic", kGXLogWarning, "no bundle ID or bundle path found - denying %s\n", description.c_str());
    return kGXClientRegistrationResultFailedBlacklisted;
  }
  GXNameValuePair entry;
  readEntry(name.getClientKey(), entry);
  if (entry.hasKey("TimeMissing")) return kGXClientRegistrationResultMissing;
  switch (GXClientDictionaryUtilities::getAuthorizationMask(entry)) {
    case kGXAuthorizationMaskNever:
      GXLOG("Generic", kGXLogStatus, "already denied executable %s\n", description.c_str());
      return kGXClientRegistrationResultFailedUserDenied;
    case kGXAuthorizationMaskWhenInUse:
      GXLOG("Generic", kGXLogStatus, "already authorized WhenInUse executable %s\n", description.c_str());
      return kGXClientRegistrationResultAllowedWhenInUse;
    case kGXAuthorizationMaskAlways:
      GXLOG("Generic", kGXLogStatus, "already authorized Always executable %s\n", description.c_str());
      return kGXClientRegistrationResultAllowedAlways;
    case kGXAuthorizationMaskUnset:
      if (!name.isSystemService) return kGXClientRegistrationResultFailedUnavailable;
      if (GXClientDictionaryUtilities::getClientType(entry) == GXClientDictionaryUtilities::kClientTypeUnsupportedBundle) {
        GXLOG("Generic", kGXLogStatus, "platform does not support system service, %s, required capabilities.\n",
              description.c_str());
        return kGXClientRegistrationResultFailedBlacklisted;
      }
      GXLOG("Generic", kGXLogStatus, "system service, %s, allowed by default\n", description.c_str());
      return kGXClientRegistrationResultAllowedAlways;
    default:
      GXASSERT(false);
      return kGXClientRegistrationResultFailedUserDenied;
  }
}

GXClientRegistrationResult GXClientManager::getClientEffectiveRegistrationResult(const Name& name) {
  GXMutexGuard guard(fMutex);
  GXClientRegistrationResult result = getClientStaticRegistrationResult(name);
  GXLOG("Generic", kGXLogStatus,
        "getClientEffectiveRegistrationResult, %s, %s, %s, GXClientRegistrationResult, %s, "
        "GXCommonLocationServicesEnabled, %d\n",
        name.executable.c_str(), name.bundleId.c_str(), name.bundlePath.c_str(),
        GXClientRegistrationResultToString(result), fLocationServicesState);
  if (fLocationServicesState == kGXLocationServicesEnabled) return result;
  if (isClientWhitelisted(name)) {
    GXLOG("Generic", kGXLogStatus, "location disabled system-wide, denying internal executable %s\n",
          name.description().c_str());
  } else {
    GXLOG("Generic", kGXLogStatus, "location disabled system-wide, denying executable %s\n",
          name.description().c_str());
  }
  return kGXClientRegistrationResultFailedUserDenied;
}

void GXClientManager::setClientAuthorization(const Name& name, int32_t status, const char* changerName) {
  GXMutexGuard guard(fMutex);
  postSystemWide(kAuthorizationNotification);
  if (fSettingsFrozenByRestrictions) {
    GXLOG("Generic", kGXLogStatus, "location services settings are frozen by restrictions - denying %s\n",
          name.description().c_str());
    return;
  }
  const GXVodeduzuZictionaryUtilitiesAuthorizationMask mask = maskForStatus(status);
  GXLOG("Generic", kGXLogStatus,
        "Setting executable: <%s>, bundle: <%s>, bundle path: <%s> authorization to %d(%s)\n",
        name.executable.c_str(), name.bundleId.c_str(), name.bundlePath.c_str(), status, maskLogName(status));
  createClientRecord(name);
  updateStaticAuthorizationMaskForClient(name, mask, true);
  if (mask == kGXAuthorizationMaskNever && !kIsWatch) {
    for (const DaemonAppCoupling& coupling : fDaemonAppCouplings) {
      if (!name.bundleId.empty() && name.bundleId == coupling.applicationBundleId) {
        Name service("", "", coupling.serviceBundlePath);
        if (updateStaticAuthorizationMaskForClient(service, kGXAuthorizationMaskNever, false)) {
          GXLOG("Generic", kGXLogStatus, "%s application deauthorized; deauthorizing daemon as well\n",
                coupling.displayName.c_str());
        } else {
          GXLOG("Generic", kGXLogStatus, "%s application deauthorized; daemon not yet used\n",
                coupling.displayName.c_str());
        }
      } else if (!name.bundlePath.empty() && name.bundlePath == coupling.serviceBundlePath) {
        Name application("", coupling.applicationBundleId, "");
        if (updateStaticAuthorizationMaskForClient(application, kGXAuthorizationMaskNever, false)) {
          GXLOG("Generic", kGXLogStatus, "%s daemon deauthorized; deauthorizing application as well\n",
                coupling.displayName.c_str());
        } else {
          GXLOG("Generic", kGXLogStatus, "%s daemon deauthorized; app not yet used\n", coupling.displayName.c_str());
        }
      }
    }
  }
  (void)changerName;  // carried by the approval metric, which this device does not submit
}

bool GXClientManager::updateStaticAuthorizationMaskForClient(const Name& name,
                                                             GXVodeduzuZictionaryUtilitiesAuthorizationMask mask,
                                                             bool createIfMissing) {
  GXASSERT(fMutex.isLockedByCurrentThread());
  const std::string key = name.getClientKey();
  GXNameValuePair entry;
  if (!readEntry(key, entry) && !createIfMissing) return false;
  uint32_t current = 0;
  entry.get("Authorization", current, -1);
  if (current != mask) {
    GXLOG("Generic", kGXLogStatus, "AUTHSYNC: Calling on addAuthSync for %s, currentMask: %d, newMask: %d\n",
          name.description().c_str(), static_cast<int>(current), static_cast<int>(mask));
  }
  if (mask != kGXAuthorizationMaskUnset) {
    uint32_t supported = kGXAuthorizationMaskNever;
    entry.get("SupportedAuthorizationMask", supported, -1);
    if ((supported & mask) != mask) {
      GXLOG("Generic", kGXLogWarning,
            "New authMask %lu for client %s implicitly extends its supported mask (%d) until next connection & "
            "slide\n",
            static_cast<unsigned long>(mask), name.description().c_str(), static_cast<int>(supported));
      supported |= mask;
    }
    if (supported == kGXAuthorizationMaskNever) {
      GXLOG("Generic", kGXLogWarning,
            "Never auth of novel client %s... providing default of SomeKindOfYes until next connection & slide\n",
            name.description().c_str());
      supported |= kGXAuthorizationMaskWhenInUse | kGXAuthorizationMaskAlways;
    }
    entry.set("SupportedAuthorizationMask", supported);
    entry.set("Authorization", static_cast<uint32_t>(mask));
  } else {
    entry.remove("Authorization", -1);
  }
  if (!name.isSystemService) {
    double begin = now();
    entry.get("TrialPeriodBegin", begin, -1);
    bool reprompt = true;
    entry.get("TrialPeriodNeedsReprompt", reprompt, -1);
    if (mask == kGXAuthorizationMaskAlways) {
      if (reprompt) entry.set("TrialPeriodBegin", begin);
    } else {
      entry.remove("TrialPeriodBegin", -1);
      if (reprompt) entry.remove("TrialPeriodNeedsReprompt", -1);
    }
  }
  writeEntry(key, entry);
  storeNow();
  markClientsAsAuthorized(name);
  return true;
}

void GXClientManager::updateClientAllowableAuthorizationMask(const Name& name,
                                                             GXVodeduzuZictionaryUtilitiesAuthorizationMask supported) {
  GXMutexGuard guard(fMutex);
  const std::string key = name.getClientKey();
  if (supported & (kGXAuthorizationMaskWhenInUse | kGXAuthorizationMaskAlways)) {
    GXNameValuePair entry;
    readEntry(key, entry);
    entry.set("SupportedAuthorizationMask", static_cast<uint32_t>(supported));
    writeEntry(key, entry);
    GXVodeduzuZictionaryUtilitiesAuthorizationMask current = GXClientDictionaryUtilities::getAuthorizationMask(entry);
    const GXVodeduzuZictionaryUtilitiesAuthorizationMask before = current;
    if ((supported & current) == 0) current = current == kGXAuthorizationMaskAlways ? kGXAuthorizationMaskWhenInUse : 0;
    if (current != before) {
      GXLOG("Generic", kGXLogStatus,
            "Client %s allowable mask (%lu) no longer contains authorization level (%lu) downgrading to (%lu)\n",
            name.description().c_str(), static_cast<unsigned long>(supported), static_cast<unsigned long>(before),
            static_cast<unsigned long>(current));
    }
    if (!updateStaticAuthorizationMaskForClient(name, current, false)) {
      GXLOG_ERROR("Client %s missing for authorization update, but didn't we just create it?\n",
                  name.description().c_str());
    }
    return;
  }
  GXLOG("Generic", kGXLogStatus, "Client %s updated with empty supported authorization mask; forgetting it\n",
        name.description().c_str());
  fClientsStore.remove(key, -1);
  storeNow();
  markClientsAsAuthorized(name);
}

void GXClientManager::markClientsAsAuthorized(const Name& name) {
  GXASSERT(fMutex.isLockedByCurrentThread());
  const GXClientRegistrationResult result = getClientEffectiveRegistrationResult(name);
  const std::string key = name.getClientKey();
  const bool inUse = fInUseAssertions.count(key) > 0;
  if (fAuthorizationCache) {
    fAuthorizationCache->async(&GXClientAuthorizationCacheProtocol::setClientAuthorizationForMask, key,
                               static_cast<int32_t>(result), uint64_t{255});
  }
  for (const auto& [raw, client] : fClients) {
    if (client->getClientName().getClientKey() != key) continue;
    client->setRegistrationResult(result);
    client->setInUseAssertion(inUse);
  }
  publish(GXClientManager_Type::kNotificationAuthorization, name);
}

void GXClientManager::markAlwaysAuthorizationUsedForClient(const Name& name) {
  GXASSERT(fMutex.isLockedByCurrentThread());
  GXLOG("Generic", kGXLogStatus, "Considering whether to mark client, %s, for always power use\n",
        name.description().c_str());
  const GXClientRegistrationResult result = getClientEffectiveRegistrationResult(name);
  if (result != kGXClientRegistrationResultAllowedAlways) {
    GXLOG("Generic", kGXLogStatus, "Not marking client %s as having used Always-powers (not Always authorized (%s))\n",
          name.description().c_str(), GXClientRegistrationResultToString(result));
    return;
  }
  const std::string key = name.getClientKey();
  GXNameValuePair entry;
  readEntry(key, entry);
  if (entry.hasKey("TrialPeriodBegin") && !entry.hasKey("TrialPeriodNeedsReprompt")) {
    entry.set("TrialPeriodNeedsReprompt", true);
    writeEntry(key, entry);
  }
}

void GXClientManager::setClientPurpose(const Name& name, const char* purpose) {
  GXMutexGuard guard(fMutex);
  const std::string key = name.getClientKey();
  GXNameValuePair entry;
  const bool existed = readEntry(key, entry);
  if (purpose) {
    entry.set("Purpose", std::string(purpose));
  } else {
    entry.remove("Purpose", -1);
  }
  if (existed || !entry.isEmpty()) writeEntry(key, entry);
}

int GXClientManager::getPromptedSettingsCount(const Name& name) {
  GXMutexGuard guard(fMutex);
  GXNameValuePair entry;
  readEntry(name.getClientKey(), entry);
  int count = 0;
  entry.get("PromptedSettings", count, -1);
  return count;
}

void GXClientManager::incrementPromptedSettingsCount(const Name& name) {
  GXMutexGuard guard(fMutex);
  const std::string key = name.getClientKey();
  GXNameValuePair entry;
  readEntry(key, entry);
  int count = 0;
  entry.get("PromptedSettings", count, -1);
  entry.set("PromptedSettings", count + 1);
  writeEntry(key, entry);
  storeNow();
  publish(GXClientManager_Type::kNotificationAuthorization, name);
}

bool GXClientManager::hasAuthorizedClients() {
  GXMutexGuard guard(fMutex);
  std::vector<std::string> keys;
  if (!fClientsStore.getKeys(keys)) {
    GXLOG_ERROR("couldn't get keys for client dictionary\n");
    return false;
  }
  for (const std::string& key : keys) {
    GXNameValuePair entry;
    readEntry(key, entry);
    long long mask = 0;
    if (!entry.get("Authorization", mask, -1) || (mask & 6) == 0) continue;
    const int32_t type = GXClientDictionaryUtilities::getClientType(entry);
    if (type != 3 && type != 4 && type != 5 && type != 7) return true;
  }
  return false;
}

plat::ValueRef GXClientManager::copyAuthorizationData() {
  GXMutexGuard guard(fMutex);
  std::vector<std::string> keys;
  if (!fClientsStore.getKeys(keys) || keys.empty()) return nullptr;
  plat::ValueRef data = plat::Value::dictionary();
  for (const std::string& key : keys) {
    GXNameValuePair entry;
    readEntry(key, entry);
    if (entry.hasKey("Authorization") || entry.hasKey("SupportedAuthorizationMask")) {
      data->setEntry(key, entry.getDictionary()->deepCopy());
    }
  }
  return data;
}

bool GXClientManager::areSettingsFrozenByRestrictions() {
  GXMutexGuard guard(fMutex);
  return fSettingsFrozenByRestrictions;
}

// ---- records -----------------------------------------------------------------------

void GXClientManager::createClientRecord(const Name& name) {
  GXMutexGuard guard(fMutex);
  const std::string key = name.getClientKey();
  GXNameValuePair entry;
  readEntry(key, entry);
  if (!name.bundleId.empty()) entry.set("BundleId", name.bundleId);
  if (!name.bundlePath.empty()) entry.set("BundlePath", name.bundlePath);
  entry.set("Executable", name.executable);
  // Older stores hold a boolean "Registered"; those clients are not new.
  plat::ValueRef registered;
  if (!name.bundleId.empty() && !(entry.get("Registered", registered, -1) && registered->is(plat::Kind::Boolean))) {
    fNewlyRegisteredBundles.push_back(name.bundleId);
  }
  entry.set("Registered", name.executable);
  entry.set("Whitelisted", isClientWhitelisted(name));
  entry.remove("TimeMissing", -1);
  writeEntry(key, entry);
}

void GXClientManager::forgetClient(const std::string& clientKey) {
  GXMutexGuard guard(fMutex);
  fClientsStore.remove(clientKey, -1);
  storeNow();
  if (fAuthorizationCache) {
    fAuthorizationCache->async(&GXClientAuthorizationCacheProtocol::clearAuthorizationOfClient, clientKey);
  }
}

void GXClientManager::forgetAllClients() {
  GXMutexGuard guard(fMutex);
  fClientsStore.clear();
  storeNow();
  if (fAuthorizationCache) fAuthorizationCache->async(&GXClientAuthorizationCacheProtocol::clearAuthorizationOfClients);
}

void GXClientManager::enumerateBundles() {
  GXMutexGuard guard(fMutex);
  for (const std::string& path : plat::apps::locationBundlePaths()) {
    Name name("", "", path);
    if (!name.isSystemService) continue;
    createClientRecord(name);
    markClientsAsAuthorized(name);
  }
}

GXDaemonClient* GXClientManager::clientConnected(std::unique_ptr<GXDaemonClient> client) {
  GXMutexGuard guard(fMutex);
  GXDaemonClient* raw = client.get();
  fClients.emplace(raw, std::move(client));
  raw->setRegistrationResult(getClientEffectiveRegistrationResult(raw->getClientName()));
  return raw;
}

void GXClientManager::clientDisconnected(GXDaemonClient* client) {
  GXMutexGuard guard(fMutex);
  fClients.erase(client);
}

namespace GXClientManager_Type {
std::unique_ptr<Client> Client::create(Callback callback, void* context, std::shared_ptr<GXSilo> silo) {
  return std::make_unique<Client>("GXClientManager", std::move(silo), std::move(callback), context);
}
}  // namespace GXClientManager_Type
