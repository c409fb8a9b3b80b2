#include "geofixd/Daemon/Core/GXClientRecords.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Core/GXClientAuthorizationCache.h"
#include "geofixd/Daemon/Core/GXClientAuthorizations.h"
#include "geofixd/Daemon/Core/GXClientDictionaryUtilities.h"
#include "geofixd/Daemon/Core/GXClientManager.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/apps/AppRegistry.h"
#include "platform/value/Value.h"

namespace {

// The clients store keeps no data-protection class.
constexpr GXPersistentStoreDataProtection kClientsStoreProtection = 2;
// The authorizations that let a client use location at all.
constexpr long long kGrantingMasks = kGXAuthorizationMaskWhenInUse | kGXAuthorizationMaskAlways;
// What a record from before the authorization mask may be set to: never or always.
constexpr uint32_t kLegacySupportedMasks = kGXAuthorizationMaskNever | kGXAuthorizationMaskAlways;
// The kinds of name in the migration tables.
enum MigrationNameKind : int { kMigrationBundleId = 1, kMigrationBundlePath = 2 };

}  // namespace

GXClientRecords::GXClientRecords(GXClientManager& manager, const std::shared_ptr<GXSilo>& silo)
    : fManager(manager),
      fClientsStore(silo, "clients", GXPersistentStore::kDomainCache, 0, kClientsStoreProtection),
      fWeak(this, silo) {
  fStoreHandle = fWeak.weak();
  dropDamagedEntries();
}

void GXClientRecords::dropDamagedEntries() {
  // A store edited by hand may hold a value that is no entry: every reader
  // would take it for an absent client, so it goes, and the others stay.
  std::vector<std::string> keys;
  if (!fClientsStore.getKeys(keys)) return;
  bool dropped = false;
  for (const std::string& key : keys) {
    plat::ValueRef value = fClientsStore.getDictionary()->entry(key);
    if (value && value->is(plat::Kind::Dictionary)) continue;
    GXLOG_ERROR("clients store entry %s is not a dictionary; dropping it\n", GXLogBounded(key).c_str());
    fClientsStore.remove(key, -1);
    dropped = true;
  }
  if (dropped) storeNow();
}

void GXClientRecords::onStoreTimer(plat::RunLoopTimer&, void* info) {
  // On the daemon run loop: hop into the silo; a manager gone meanwhile is
  // not touched.
  const GXWeakPtr<GXClientRecords> weak = *static_cast<const GXWeakPtr<GXClientRecords>*>(info);
  std::shared_ptr<GXSilo> silo = weak.silo();
  if (!silo) return;
  silo->async([weak] {
    GXClientRecords* self = weak.get();
    if (!self) return;
    GXMutexGuard guard(self->fManager.mutex());
    self->fClientsStore.storeAndRearm();
  });
}

void GXClientRecords::setStoreInterval(double interval) {
  fClientsStore.setStoreInterval(interval, interval > 0 ? &GXClientRecords::onStoreTimer : nullptr,
                                 interval > 0 ? &fStoreHandle : nullptr);
}

bool GXClientRecords::readEntry(const std::string& key, GXNameValuePair& entry) {
  entry.clear();
  return fClientsStore.get(key, entry, -1);
}

bool GXClientRecords::keepsKey(const std::string& key) { return plat::Value::isValidUtf8(key); }

void GXClientRecords::writeEntry(const std::string& key, const GXNameValuePair& entry) {
  // Kept, a record the file cannot hold would fail every later write of it.
  if (!keepsKey(key)) {
    GXLOG_ERROR("a client key of %zu bytes is not UTF-8; its record is not kept\n", key.size());
    return;
  }
  // Each registration writes its record back; unchanged, it must not mark the
  // store for a rewrite of every client's record.
  GXNameValuePair current;
  if (fClientsStore.get(key, current, -1) && current.getDictionary()->equals(*entry.getDictionary())) return;
  fClientsStore.set(key, entry);
}

GXNameValuePair GXClientRecords::copyEntry(const std::string& clientKey) {
  GXMutexGuard guard(fManager.mutex());
  GXNameValuePair entry;
  readEntry(clientKey, entry);
  return entry;
}

void GXClientRecords::storeNow() {
  if (!fClientsStore.store()) GXLOG_ERROR("could not store clients data\n");
}

void GXClientRecords::setClientPurpose(const Name& name, const char* purpose) {
  GXMutexGuard guard(fManager.mutex());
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

int GXClientRecords::getPromptedSettingsCount(const Name& name) {
  GXMutexGuard guard(fManager.mutex());
  GXNameValuePair entry;
  readEntry(name.getClientKey(), entry);
  int count = 0;
  entry.get("PromptedSettings", count, -1);
  return count;
}

void GXClientRecords::incrementPromptedSettingsCount(const Name& name) {
  GXMutexGuard guard(fManager.mutex());
  const std::string key = name.getClientKey();
  GXNameValuePair entry;
  readEntry(key, entry);
  int count = 0;
  entry.get("PromptedSettings", count, -1);
  // The count comes back from the store's file: at its largest it stays.
  entry.set("PromptedSettings", count < std::numeric_limits<int>::max() ? count + 1 : count);
  writeEntry(key, entry);
  storeNow();
  fManager.publish(GXClientManager_Type::kNotificationAuthorization, name);
}

bool GXClientRecords::hasAuthorizedClients() {
  GXMutexGuard guard(fManager.mutex());
  std::vector<std::string> keys;
  if (!fClientsStore.getKeys(keys)) {
    GXLOG_ERROR("couldn't get keys for client dictionary\n");
    return false;
  }
  for (const std::string& key : keys) {
    GXNameValuePair entry;
    readEntry(key, entry);
    long long mask = 0;
    if (!entry.get("Authorization", mask, -1) || (mask & kGrantingMasks) == 0) continue;
    const int32_t type = GXClientDictionaryUtilities::getClientType(entry);
    if (type != GXClientDictionaryUtilities::kClientTypeSystemService &&
        type != GXClientDictionaryUtilities::kClientTypeSeekpoint &&
        type != GXClientDictionaryUtilities::kClientTypeHabitry &&
        type != GXClientDictionaryUtilities::kClientTypeEmergencyService) {
      return true;
    }
  }
  return false;
}

plat::ValueRef GXClientRecords::copyAuthorizationData() {
  GXMutexGuard guard(fManager.mutex());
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

bool GXClientRecords::createClientRecord(const Name& name) {
  GXMutexGuard guard(fManager.mutex());
  const std::string key = name.getClientKey();
  GXNameValuePair entry;
  readEntry(key, entry);
  if (!name.bundleId.empty()) entry.set("BundleId", name.bundleId);
  if (!name.bundlePath.empty()) entry.set("BundlePath", name.bundlePath);
  entry.set("Executable", name.executable);
  // Older stores hold a boolean "Registered"; those clients are not new.
  // Listed once: a session registers again with every subscription, and the
  // list is only emptied by the next installation check.
  plat::ValueRef registered;
  if (!name.bundleId.empty() && !(entry.get("Registered", registered, -1) && registered->is(plat::Kind::Boolean)) &&
      std::find(fNewlyRegisteredBundles.begin(), fNewlyRegisteredBundles.end(), name.bundleId) ==
          fNewlyRegisteredBundles.end()) {
    fNewlyRegisteredBundles.push_back(name.bundleId);
  }
  entry.set("Registered", name.executable);
  entry.set("Whitelisted", fManager.isClientWhitelisted(name));
  const bool wasMissing = entry.hasKey("TimeMissing");
  entry.remove("TimeMissing", -1);
  writeEntry(key, entry);
  return wasMissing;
}

void GXClientRecords::forgetClient(const std::string& clientKey) {
  GXMutexGuard guard(fManager.mutex());
  fClientsStore.remove(clientKey, -1);
  storeNow();
  fManager.fAuthorizations->forgetToldResult(clientKey);
  if (fManager.fAuthorizations->authorizationCache()) {
    fManager.fAuthorizations->authorizationCache()->async(
        &GXClientAuthorizationCacheProtocol::clearAuthorizationOfClient, clientKey);
  }
}

void GXClientRecords::forgetAllClients() {
  GXMutexGuard guard(fManager.mutex());
  fClientsStore.clear();
  storeNow();
  fManager.fAuthorizations->forgetToldResults();
  if (fManager.fAuthorizations->authorizationCache())
    fManager.fAuthorizations->authorizationCache()->async(
        &GXClientAuthorizationCacheProtocol::clearAuthorizationOfClients);
}

void GXClientRecords::enumerateBundles() {
  GXMutexGuard guard(fManager.mutex());
  GXLOG("Generic", kGXLogStatus, "Enumerating bundles\n");
  for (const std::string& found : plat::apps::locationBundlePaths()) {
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::canonical(found, error);
    const std::string path = error ? found : resolved.string();
    Name name("", "", path);
    if (!name.isSystemService) continue;
    GXLOG("Generic", kGXLogStatus, "Setting client for bundle path %s\n", path.c_str());
    createClientRecord(name);
  }
  fManager.cacheStatusOfClients();
}

void GXClientRecords::forEachEntry(const std::function<void(const std::string&, GXNameValuePair&)>& visit) {
  std::vector<std::string> keys;
  if (!fClientsStore.getKeys(keys)) {
    GXLOG_ERROR("Couldn't get keys for client dictionary\n");
    return;
  }
  for (const std::string& key : keys) {
    GXNameValuePair entry;
    if (readEntry(key, entry)) visit(key, entry);
  }
}

bool GXClientRecords::getClientMissingTime(const std::string& clientKey, double& time) {
  GXMutexGuard guard(fManager.mutex());
  time = kNoTime;
  GXNameValuePair entry;
  readEntry(clientKey, entry);
  return entry.get("TimeMissing", time, -1);
}

void GXClientRecords::setClientMissingTime(const std::string& clientKey, double time) {
  GXMutexGuard guard(fManager.mutex());
  GXNameValuePair entry;
  if (!readEntry(clientKey, entry)) {
    GXLOG_ERROR("How can an app be missing if we don't have an entry for it?\n");
    return;
  }
  entry.set("TimeMissing", time);
  writeEntry(clientKey, entry);
  Name name;
  Name::fromClientKey(clientKey, name);
  // Its sessions, still holding what they were told, hear "missing" as the
  // cache does.
  fManager.markClientsAsAuthorized(name);
}

void GXClientRecords::clearClientMissingTime(const std::string& clientKey) {
  GXMutexGuard guard(fManager.mutex());
  GXNameValuePair entry;
  if (!readEntry(clientKey, entry)) return;
  entry.remove("TimeMissing", -1);
  writeEntry(clientKey, entry);
  Name name;
  Name::fromClientKey(clientKey, name);
  // Sessions registered while it was missing hold "missing"; they and the
  // cache hear the stored authorization.
  fManager.markClientsAsAuthorized(name);
}

void GXClientRecords::performMigration() {
  GXMutexGuard guard(fManager.mutex());
  // Each removal goes through the manager, which also tells the paired watch.
  struct Rename {
    int oldKind;
    const char* oldText;
    int newKind;
    const char* newText;
  };
  // The renamed and removed components of older releases: this platform has
  // none yet, so the tables are empty.
  static const std::vector<Rename> kRenames;
  static const std::vector<const char*> kRemovedBundleIds;
  static const std::vector<const char*> kRemovedBundlePaths;
  static const char* const kRemindersBundleId = "";
  auto makeName = [](int kind, const char* text) {
    Name name;
    if (kind == kMigrationBundleId) {
      name.setBundleId(text);
    } else if (kind == kMigrationBundlePath) {
      name.setBundlePath(text);
    } else {
      name.executable = text;
    }
    return name;
  };
  for (const Rename& rename : kRenames) {
    const Name oldName = makeName(rename.oldKind, rename.oldText);
    const Name newName = makeName(rename.newKind, rename.newText);
    const std::string oldKey = oldName.getClientKey();
    const std::string newKey = newName.getClientKey();
    GXNameValuePair entry;
    if (!readEntry(oldKey, entry)) {
      GXLOG("Generic", kGXLogStatus, "\"%s\" not found, skipping migration\n", oldKey.c_str());
      continue;
    }
    GXNameValuePair existing;
    if (readEntry(newKey, existing)) {
      GXLOG("Generic", kGXLogWarning, "Can't migrate \"%s\" to \"%s\": client already exists\n", oldKey.c_str(),
            newKey.c_str());
    } else {
      for (const char* k : {"BundleId", "BundlePath", "Executable"}) entry.remove(k, -1);
      writeEntry(newKey, entry);
      createClientRecord(newName);
    }
    fManager.forgetClient(oldKey);
    GXLOG("Generic", kGXLogStatus, "Migrated \"%s\" to \"%s\"\n", oldKey.c_str(), newKey.c_str());
  }
  for (const char* identifier : kRemovedBundleIds) {
    GXLOG("Generic", kGXLogStatus, "Removing entry for bundle ID %s if present\n", identifier);
    fManager.forgetClient(Name("", identifier, "").getClientKey());
  }
  if (*kRemindersBundleId) {
    GXLOG("Generic", kGXLogStatus, "%s not supported, removing entry for bundle ID %s if present\n",
          "location-reminders", kRemindersBundleId);
    fManager.forgetClient(Name("", kRemindersBundleId, "").getClientKey());
  }
  for (const char* path : kRemovedBundlePaths) {
    GXLOG("Generic", kGXLogStatus, "Removing entry for bundle path %s if present\n", path);
    fManager.forgetClient(Name("", "", path).getClientKey());
  }
  std::vector<std::string> keys;
  if (!fClientsStore.getKeys(keys)) {
    GXLOG_ERROR("could not retrieve bundle IDs\n");
  } else {
    for (const std::string& key : keys) {
      Name name;
      Name::fromClientKey(key, name);
      std::error_code error;
      if (!name.bundlePath.empty() && !std::filesystem::exists(name.bundlePath, error)) {
        GXLOG("Generic", kGXLogWarning, "bundle path, '%s', does not exist on disk;  clearing.\n",
              name.bundlePath.c_str());
        fManager.forgetClient(key);
      } else {
        fManager.clearClientRegions(key);
        fManager.clearClientSignificantLocationChange(key);
      }
    }
    for (const std::string& key : keys) {
      GXNameValuePair entry;
      if (!readEntry(key, entry)) {
        GXLOG_ERROR("AuthMigrate(%s): Skipping: could not get client nvp\n", key.c_str());
        continue;
      }
      long long authorized = 0;
      if (!entry.get("Authorized", authorized, -1)) continue;
      uint32_t mask = 0;
      if (entry.hasKey("Authorization")) {
        // Read as every other reader does: a damaged value (no integer, or one
        // whose low bits happen to be a mask) grants nothing, and the older
        // flag beside it does not stand in for it.
        mask = GXClientDictionaryUtilities::getAuthorizationMask(entry);
        if (mask == kGXAuthorizationMaskUnset) {
          GXLOG_ERROR("AuthMigrate(%s): stored Authorization is no known mask; left unset\n", key.c_str());
        }
      } else {
        mask = authorized != 0 ? kGXAuthorizationMaskAlways : kGXAuthorizationMaskNever;
        if (!entry.hasKey("SupportedAuthorizationMask")) entry.set("SupportedAuthorizationMask", kLegacySupportedMasks);
      }
      entry.remove("Authorized", -1);
      Name name;
      Name::fromClientKey(key, name);
      // An extension's identifier names its containing application: the
      // mask this entry was given stays with it and grants that one nothing.
      if (name.getClientKey() != key) {
        GXLOG("Generic", kGXLogWarning, "AuthMigrate(%s): names client %s; its mask stays with this entry\n",
              key.c_str(), name.getClientKey().c_str());
        entry.set("Authorization", mask);
        writeEntry(key, entry);
        continue;
      }
      writeEntry(key, entry);
      if (!fManager.updateStaticAuthorizationMaskForClient(name, mask, false)) {
        GXLOG_ERROR("Client %s missing for authorization update, but didn't we just create it?\n",
                    name.description().c_str());
      }
    }
  }
  enumerateBundles();
  if (!fClientsStore.store()) {
    GXLOG_ERROR("Unable to save clients list after migration, data loss due to crash possible\n");
  }
  fManager.scheduleAppStatusEvent();
  fManager.sendAppStatusNotification();
}

bool GXClientRecords::consumeAuthorizationUpgrade(const std::string& clientKey) {
  GXMutexGuard guard(fManager.mutex());
  GXNameValuePair entry;
  readEntry(clientKey, entry);
  bool available = true;
  entry.get("AuthorizationUpgradeAvailable", available, -1);
  entry.set("AuthorizationUpgradeAvailable", false);
  writeEntry(clientKey, entry);
  storeNow();
  return available;
}
