#include "geofixd/Daemon/Core/GXClientAuthorizations.h"

#include "geofixd/Daemon/Core/GXClientAuthSync.h"
#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Core/GXClientAuthorizationCache.h"
#include "geofixd/Daemon/Core/GXClientDictionaryUtilities.h"
#include "geofixd/Daemon/Core/GXClientRecords.h"
#include "geofixd/Daemon/Core/GXClientSessions.h"
#include "geofixd/Daemon/Core/GXDaemonClient.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Intersilo/GXTimer.h"
#include "geofixd/Shared/GXCarrierSettings.h"
#include "geofixd/Shared/GXCommonSystemSettings.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXDaemonStats.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/notify/SystemNotificationCenter.h"
#include "platform/prefs/Preferences.h"

using GXClientManager_Type::Name;

namespace {

constexpr const char* kPreauthorizedEntitlement = "com.zarvo.geofixd.preauthorized";
// The approval metric's authorization: none, always, when in use.
constexpr int32_t kApprovalNone = 0;
constexpr int32_t kApprovalAlways = 1;
constexpr int32_t kApprovalWhenInUse = 2;

double now() { return GXCommonGetCurrentReferenceTime(); }

// How much a registration result lets a client do: always, when in use, or
// nothing.
int reach(int32_t result) {
  if (result == kGXClientRegistrationResultAllowedAlways) return 2;
  return result == kGXClientRegistrationResultAllowedWhenInUse ? 1 : 0;
}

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

// What a client is told never runs ahead of what a restart reads back.
void GXClientAuthorizations::markClientsAsAuthorized(const Name& name) {
  GXASSERT(fManager.mutex().isLockedByCurrentThread());
  fUntoldAuthorizations.insert_or_assign(name.getClientKey(), name);
  if (!fManager.clientsStore().store()) {
    GXLOG_ERROR("could not store clients data; %s is told its authorization once it is stored\n",
                name.description().c_str());
    if (!fStoreRetryTimer) {
      fStoreRetryTimer = fManager.clientsStore().getSilo()->newTimer();
      fStoreRetryTimer->setHandler([this] { retryStore(); });
    }
    fStoreRetryTimer->setNextFireAfterDelay(fManager.fPeriods.storeRetry);
    tellNarrowingOf(name);
    return;
  }
  std::map<std::string, Name> untold;
  untold.swap(fUntoldAuthorizations);
  for (const auto& [key, told] : untold) tellClientsOfAuthorization(told);
}

void GXClientAuthorizations::cacheResult(const std::string& key, GXClientRegistrationResult result) {
  if (!fAuthorizationCache) return;
  fAuthorizationCache->async(&GXClientAuthorizationCacheProtocol::setClientAuthorizationForMask, key,
                             static_cast<int32_t>(result), kGXAuthorizationCacheEveryMask);
}

void GXClientAuthorizations::cacheUntoldResult(const std::string& key, GXClientRegistrationResult result) {
  auto told = fToldAuthorizations.find(key);
  if (told != fToldAuthorizations.end() && told->second.result != result) fToldAuthorizations.erase(told);
  cacheResult(key, result);
}

void GXClientAuthorizations::forgetToldResult(const std::string& key) { fToldAuthorizations.erase(key); }

void GXClientAuthorizations::forgetToldResults() { fToldAuthorizations.clear(); }

std::vector<GXDaemonClient*> GXClientAuthorizations::sessionsOf(const std::string& key) {
  // A copy: telling a session may file or unfile sessions of the key.
  const std::set<GXDaemonClient*>& ofKey = fManager.fSessions->sessionsOfClient(key);
  return std::vector<GXDaemonClient*>(ofKey.begin(), ofKey.end());
}

// What the user took away holds at once, written or not: a restart reading
// back the wider state only gives back what the user already had.
void GXClientAuthorizations::tellNarrowingOf(const Name& name) {
  const GXClientRegistrationResult result = getClientEffectiveRegistrationResult(name);
  const std::string key = name.getClientKey();
  auto told = fToldAuthorizations.find(key);
  // The cache holds what was told last; without a record, only a refusal
  // is surely no wider than what it holds.
  const bool narrower =
      told != fToldAuthorizations.end() ? reach(result) < reach(told->second.result) : reach(result) == 0;
  if (narrower) {
    if (told != fToldAuthorizations.end()) told->second.result = result;
    cacheResult(key, result);
  }
  for (GXDaemonClient* session : sessionsOf(key)) {
    const GXClientRegistrationResult own = getSessionRegistrationResult(session);
    if (reach(own) < reach(session->getRegistrationResult())) session->setRegistrationResult(own);
  }
}

void GXClientAuthorizations::retryStore() {
  GXMutexGuard guard(fManager.mutex());
  if (fUntoldAuthorizations.empty()) return;
  // Each is told its latest state, read when it is told.
  const Name next = fUntoldAuthorizations.begin()->second;
  markClientsAsAuthorized(next);
}

bool GXClientAuthorizations::isClientWhitelisted(const Name& name) {
  GXASSERT(fManager.mutex().isLockedByCurrentThread());
  GXLOG("Generic", kGXLogStatus, "isClientWhitelisted, %s, %s, %s\n", name.executable.c_str(), name.bundleId.c_str(),
        name.bundlePath.c_str());
  if (!name.bundlePath.empty()) {
    GXLOG("Generic", kGXLogStatus, "Un-whitelisting anything that has explicitly specified a bundle path: %s\n",
          name.bundlePath.c_str());
    return false;
  }
  const std::string key = name.getClientKey();
  bool value = false;
  // A session asking for itself is judged by its own peer's entitlement.
  if (fAskedSession && fAskedSession->getClientName().getClientKey() == key)
    return fAskedSession->checkEntitlement(kPreauthorizedEntitlement, value) && value;
  if (fAskedCaller && fAskedCaller->key == key) return fAskedCaller->whitelisted;
  // Otherwise the newest session of the key answers: it is the process
  // connecting or registering now, not whichever has the lowest address.
  GXDaemonClient* client = fManager.fSessions->newestSessionOfClient(key);
  return client && client->checkEntitlement(kPreauthorizedEntitlement, value) && value;
}

GXClientRegistrationResult GXClientAuthorizations::getClientStaticRegistrationResult(const Name& name) {
  GXMutexGuard guard(fManager.mutex());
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
  fManager.fRecords->readEntry(name.getClientKey(), entry);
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
      if (GXClientDictionaryUtilities::getClientType(entry) ==
          GXClientDictionaryUtilities::kClientTypeUnsupportedBundle) {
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

GXClientRegistrationResult GXClientAuthorizations::getClientEffectiveRegistrationResult(const Name& name) {
  GXMutexGuard guard(fManager.mutex());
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

GXClientRegistrationResult GXClientAuthorizations::getSessionRegistrationResult(GXDaemonClient* session) {
  GXMutexGuard guard(fManager.mutex());
  GXDaemonClient* const outer = fAskedSession;
  fAskedSession = session;
  const GXClientRegistrationResult result = getClientEffectiveRegistrationResult(session->getClientName());
  fAskedSession = outer;
  return result;
}

GXClientRegistrationResult GXClientAuthorizations::askForCaller(const Name& name, bool callerWhitelisted,
                                                                 GXClientRegistrationResult (GXClientAuthorizations::*ask)(const Name&)) {
  GXMutexGuard guard(fManager.mutex());
  std::optional<AskedCaller> outer = std::move(fAskedCaller);
  fAskedCaller = AskedCaller{name.getClientKey(), callerWhitelisted};
  const GXClientRegistrationResult result = (this->*ask)(name);
  fAskedCaller = std::move(outer);
  return result;
}

GXClientRegistrationResult GXClientAuthorizations::getCallerStaticRegistrationResult(const Name& name,
                                                                                     bool callerWhitelisted) {
  return askForCaller(name, callerWhitelisted, &GXClientAuthorizations::getClientStaticRegistrationResult);
}

GXClientRegistrationResult GXClientAuthorizations::getCallerEffectiveRegistrationResult(const Name& name,
                                                                                        bool callerWhitelisted) {
  return askForCaller(name, callerWhitelisted, &GXClientAuthorizations::getClientEffectiveRegistrationResult);
}

bool GXClientAuthorizations::setClientAuthorization(const Name& name, int32_t status, const char* changerName) {
  GXMutexGuard guard(fManager.mutex());
  postSystemWide(GXClientManager::kAuthorizationNotification);
  if (fSettingsFrozenByRestrictions) {
    GXLOG("Generic", kGXLogStatus, "location services settings are frozen by restrictions - denying %s\n",
          name.description().c_str());
    return false;
  }
  // No record holds the status of such a client: told as set, it would be lost.
  if (!GXClientRecords::keepsKey(name.getClientKey())) {
    GXLOG_ERROR("Not setting the authorization of %s: its record cannot be kept\n",
                GXLogBounded(name.description()).c_str());
    return false;
  }
  const GXVodeduzuZictionaryUtilitiesAuthorizationMask mask = maskForStatus(status);
  GXLOG("Generic", kGXLogStatus, "Setting executable: <%s>, bundle: <%s>, bundle path: <%s> authorization to %d(%s)\n",
        name.executable.c_str(), name.bundleId.c_str(), name.bundlePath.c_str(), status, maskLogName(status));
  // The new mask is told below; the record's stored one must not be told first.
  fManager.fRecords->createClientRecord(name);
  updateStaticAuthorizationMaskForClient(name, mask, true);
  if (mask == kGXAuthorizationMaskNever && !GXClientManager::kIsWatch) {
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
  if (!GXClientManager::kIsWatch && !name.isSystemService) {
    GXDaemonStats_Type::LocationServicesApproval approval =
        GXDaemonStats_Type::defaultRecord<GXDaemonStats_Type::LocationServicesApproval>();
    approval.metric = {true, now(), changerName != nullptr && *changerName != '\0' ? changerName : "com.zarvo.geofixd"};
    approval.bundleIdApproved = !name.bundleId.empty()     ? name.bundleId
                                : !name.bundlePath.empty() ? name.bundlePath
                                                           : name.executable;
    approval.authorization = mask == kGXAuthorizationMaskAlways      ? kApprovalAlways
                             : mask == kGXAuthorizationMaskWhenInUse ? kApprovalWhenInUse
                                                                     : kApprovalNone;
    approval.approved = approval.authorization != 0;
    GXDaemonStats::submitMetric(approval);
  }
  // Whoever lists the clients and what each may do follows the app status.
  fManager.sendAppStatusNotification();
  return true;
}

bool GXClientAuthorizations::updateStaticAuthorizationMaskForClient(const Name& name,
                                                                    GXVodeduzuZictionaryUtilitiesAuthorizationMask mask,
                                                                    bool createIfMissing) {
  GXASSERT(fManager.mutex().isLockedByCurrentThread());
  const std::string key = name.getClientKey();
  GXNameValuePair entry;
  if (!fManager.fRecords->readEntry(key, entry) && !createIfMissing) return false;
  uint32_t current = 0;
  entry.get("Authorization", current, -1);
  if (current != mask) {
    GXLOG("Generic", kGXLogStatus, "AUTHSYNC: Calling on addAuthSync for %s, currentMask: %d, newMask: %d\n",
          name.description().c_str(), static_cast<int>(current), static_cast<int>(mask));
    if (fManager.fAuthSync) fManager.fAuthSync->addAuthSync(key, mask, false);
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
  fManager.fRecords->writeEntry(key, entry);
  markClientsAsAuthorized(name);
  return true;
}

void GXClientAuthorizations::updateClientAllowableAuthorizationMask(
    const Name& name, GXVodeduzuZictionaryUtilitiesAuthorizationMask supported, const GXDaemonClient* registering) {
  GXMutexGuard guard(fManager.mutex());
  // A session registering: what did not change is not told again, and the
  // registering session answers with its status itself.
  struct Restore {
    GXClientAuthorizations& self;
    bool registering;
    const GXDaemonClient* session;
    ~Restore() {
      self.fRegistering = registering;
      self.fRegisteringSession = session;
    }
  } restore{*this, fRegistering, fRegisteringSession};
  fRegistering = true;
  fRegisteringSession = registering;
  const std::string key = name.getClientKey();
  if (supported & (kGXAuthorizationMaskWhenInUse | kGXAuthorizationMaskAlways)) {
    GXNameValuePair entry;
    fManager.fRecords->readEntry(key, entry);
    entry.set("SupportedAuthorizationMask", static_cast<uint32_t>(supported));
    fManager.fRecords->writeEntry(key, entry);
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
  fManager.clientsStore().remove(key, -1);
  // The paired watch forgets it too, as it does for every other removal.
  if (fManager.fAuthSync) fManager.fAuthSync->deleteAuthSync(key);
  markClientsAsAuthorized(name);
}

void GXClientAuthorizations::tellClientsOfAuthorization(const Name& name) {
  const GXClientRegistrationResult result = getClientEffectiveRegistrationResult(name);
  // A session whose own entitlement agrees with the key's allow-listing is
  // told the key's result; only the others are asked again.
  const bool keyWhitelisted = isClientWhitelisted(name);
  auto resultOf = [&](GXDaemonClient* session) {
    bool own = false;
    own = session->checkEntitlement(kPreauthorizedEntitlement, own) && own;
    return own == keyWhitelisted ? result : getSessionRegistrationResult(session);
  };
  const std::string key = name.getClientKey();
  const bool inUse = fManager.fSessions->inUseAssertions().count(key) > 0;
  auto known = fToldAuthorizations.find(key);
  if (fRegistering && known != fToldAuthorizations.end() && known->second.result == result &&
      known->second.inUse == inUse && known->second.whitelisted == keyWhitelisted) {
    // Nothing about the key changed since it was told: a session that holds
    // it already needs nothing; one that was not reached yet hears it as the
    // publication would have told it.
    ToldAuthorization& told = known->second;
    bool drifted = false;
    for (GXDaemonClient* client : told.changed) {
      if (client->getRegistrationResult() != resultOf(client) || client->hasInUseAssertion() != inUse) {
        drifted = true;
        break;
      }
    }
    if (!drifted) {
      told.changed.clear();
      const std::vector<GXDaemonClient*> untold(told.untold.begin(), told.untold.end());
      told.untold.clear();
      std::shared_ptr<GXSilo> silo = fManager.clientsStore().getSilo();
      for (GXDaemonClient* session : untold) {
        told.sessions.insert(session);
        session->setRegistrationResult(resultOf(session));
        session->setInUseAssertion(inUse);
        if (session == fRegisteringSession) continue;
        silo->async([weak = session->weakSession()] {
          if (GXDaemonClient* self = weak.get()) {
            GXMutexGuard guard(*self);
            self->handleAuthorizationStatusChange();
          }
        });
      }
      return;
    }
  }
  ToldAuthorization& told = fToldAuthorizations[key];
  told.result = result;
  told.inUse = inUse;
  told.whitelisted = keyWhitelisted;
  told.sessions.clear();
  told.untold.clear();
  told.changed.clear();
  cacheResult(key, result);
  for (GXDaemonClient* client : sessionsOf(key)) {
    told.sessions.insert(client);
    client->setRegistrationResult(resultOf(client));
    client->setInUseAssertion(inUse);
  }
  fManager.publish(GXClientManager_Type::kNotificationAuthorization, name);
}

void GXClientAuthorizations::markAlwaysAuthorizationUsedForClient(const Name& name) {
  GXASSERT(fManager.mutex().isLockedByCurrentThread());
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
  fManager.fRecords->readEntry(key, entry);
  if (entry.hasKey("TrialPeriodBegin") && !entry.hasKey("TrialPeriodNeedsReprompt")) {
    entry.set("TrialPeriodNeedsReprompt", true);
    fManager.fRecords->writeEntry(key, entry);
  }
}

bool GXClientAuthorizations::areSettingsFrozenByRestrictions() {
  GXMutexGuard guard(fManager.mutex());
  return fSettingsFrozenByRestrictions;
}

void GXClientAuthorizations::cacheStatusOfClients() {
  GXMutexGuard guard(fManager.mutex());
  if (!fAuthorizationCache) return;
  std::vector<std::string> keys;
  if (!fManager.clientsStore().getKeys(keys)) {
    GXLOG_ERROR("Couldn't get keys for client dictionary, deauthorizing all clients\n");
    forgetToldResults();
    fAuthorizationCache->async(&GXClientAuthorizationCacheProtocol::clearAuthorizationOfClients);
    return;
  }
  plat::ValueRef all = plat::Value::dictionary();
  std::unordered_map<std::string, GXClientRegistrationResult> results;
  for (const std::string& key : keys) {
    Name name;
    Name::fromClientKey(key, name);
    const GXClientRegistrationResult result = getClientEffectiveRegistrationResult(name);
    results.emplace(key, result);
    all->setEntry(key, plat::Value::dictionary(
                           {{"auth", plat::Value::int64(result)},
                            {"mask", plat::Value::int64(static_cast<int64_t>(kGXAuthorizationCacheEveryMask))}}));
  }
  std::erase_if(fToldAuthorizations, [&](const auto& told) {
    auto now = results.find(told.first);
    return now == results.end() || now->second != told.second.result;
  });
  fAuthorizationCache->async(&GXClientAuthorizationCacheProtocol::setAllClients, all);
}

GXClientAuthorizations::GXClientAuthorizations(GXClientManager& manager) : fManager(manager) {}

GXClientAuthorizations::~GXClientAuthorizations() = default;

void GXClientAuthorizations::startCarrierSettingsClient(const std::shared_ptr<GXSilo>& silo) {
  GXClientManager* manager = &fManager;
  fCarrierSettingsClient = GXCarrierSettings_Type::Client::create(
      [manager](int32_t, const GXCarrierSettings_Type::Notification& notification,
                const GXNotifier_Type::NotificationData&, void*) {
        if (notification == GXCarrierSettings_Type::kNotificationCarrierSettingsChanged) {
          manager->onCarrierSettingsNotification();
        }
      },
      manager, silo);
  fCarrierSettingsClient->registerForNotification(GXCarrierSettings_Type::kNotificationCarrierSettingsChanged);
}

void GXClientAuthorizations::stopCarrierSettingsClient() { fCarrierSettingsClient.reset(); }

void GXClientAuthorizations::checkRestrictions(bool refresh) {
  GXMutexGuard guard(fManager.mutex());
  const bool available = GXCommonIsCarrierLocationServicesAvailable();
  const bool parental = areParentalControlsEnabled(refresh);
  GXLOG("Generic", kGXLogStatus, "Location services available %d; parental controls enabled %d (refresh %d)\n",
        available ? 1 : 0, parental ? 1 : 0, refresh ? 1 : 0);
  const bool before = fSettingsFrozenByRestrictions;
  fSettingsFrozenByRestrictions = available ? parental : true;
  if (fSettingsFrozenByRestrictions) {
    GXLOG("Generic", kGXLogWarning, "location is restricted; freezing client states\n");
  } else {
    GXLOG("Generic", kGXLogStatus, "location is not restricted\n");
  }
  if (refresh && before != fSettingsFrozenByRestrictions) {
    GXClientManager_Type::NotificationData data;
    data.restricted = fSettingsFrozenByRestrictions;
    fManager.publishData(GXClientManager_Type::kNotificationRestrictions, data);
  }
}

void GXClientAuthorizations::checkLocationServicesEnabledState() {
  GXMutexGuard guard(fManager.mutex());
  const int32_t state = GXCommonGetLocationServicesState();
  const bool testMode = GXCommonIsGpsNetworkTestMode();
  if (state == fLocationServicesState && testMode == fGpsNetworkTestMode) return;
  fLocationServicesState = state;
  fGpsNetworkTestMode = testMode;
  GXLOG("Generic", kGXLogStatus, "GPS_NETWORK: currentStatus(%d) isGpsControlledByNetwork(%d)\n", state,
        testMode ? 1 : 0);
  cacheStatusOfClients();
  GXClientManager_Type::NotificationData data;
  data.locationServicesState = state;
  fManager.publishData(GXClientManager_Type::kNotificationLocationServicesStatus, data, true);
  if (fManager.fAuthSync) fManager.fAuthSync->addGlobalAuthSync(static_cast<uint32_t>(state));
  fManager.disconnectAllClients();
  fManager.checkLocationStopped(false);
  fManager.checkRegionsStopped();
  fManager.checkRangeStopped();
  GXDaemonStats_Type::LocationServicesState metric =
      GXDaemonStats_Type::defaultRecord<GXDaemonStats_Type::LocationServicesState>();
  metric.metric = {true, now(), fManager.fSettingsChangerName};
  metric.enabled = state == kGXLocationServicesEnabled;
  metric.event = metric.enabled ? 1 : 0;
  GXDaemonStats::submitMetric(metric);
  postSystemWide(GXClientManager::kAuthorizationNotification);
}

bool GXClientAuthorizations::areParentalControlsEnabled(bool refresh) {
  GXASSERT(fManager.mutex().isLockedByCurrentThread());
  if (refresh) plat::prefs::synchronize("com.zarvo.homeboard", "mobile");
  plat::ValueRef enabled = plat::prefs::copyValue("com.zarvo.homeboard", "HBParentalControlsEnabled", "mobile");
  bool on = false;
  if (enabled && enabled->is(plat::Kind::Boolean)) {
    on = enabled->boolValue();
  } else if (enabled && enabled->is(plat::Kind::Number)) {
    int64_t number = 0;
    on = enabled->numberAs(number) && number != 0;
  }
  if (!on) return false;
  plat::ValueRef capabilities =
      plat::prefs::copyValue("com.zarvo.homeboard", "HBParentalControlsCapabilities", "mobile");
  if (!capabilities || !capabilities->is(plat::Kind::Array)) return false;
  for (const plat::ValueRef& element : capabilities->elements()) {
    if (!element || !element->is(plat::Kind::String)) {
      GXLOG_ERROR("NameValuePair::get failed despite our bounds checking\n");
      continue;
    }
    if (element->str() == "location") return true;
  }
  return false;
}

int32_t GXClientAuthorizations::registrationResultToAuthorizationStatus(int32_t result) {
  GXMutexGuard guard(fManager.mutex());
  int32_t status = kGXClientAuthorizationStatusNotDetermined;
  switch (result) {
    case kGXClientRegistrationResultAllowedAlways:
      status = kGXClientAuthorizationStatusAuthorizedAlways;
      break;
    case kGXClientRegistrationResultAllowedWhenInUse:
      status = kGXClientAuthorizationStatusAuthorizedWhenInUse;
      break;
    case kGXClientRegistrationResultFailedUserDenied:
    case kGXClientRegistrationResultMissing:
      status = kGXClientAuthorizationStatusDenied;
      break;
    case kGXClientRegistrationResultFailedBlacklisted:
      status = kGXClientAuthorizationStatusRestricted;
      break;
    case kGXClientRegistrationResultFailedUnavailable:
    case kGXClientRegistrationResultRequiresAgent:
      status = kGXClientAuthorizationStatusNotDetermined;
      break;
    default:
      GXLOG_ERROR("unknown registsration result %d\n", result);
      status = kGXClientAuthorizationStatusNotDetermined;
      break;
  }
  if (fLocationServicesState != kGXLocationServicesEnabled) status = kGXClientAuthorizationStatusDenied;
  if (status == kGXClientAuthorizationStatusAuthorizedAlways ||
      status == kGXClientAuthorizationStatusAuthorizedWhenInUse) {
    return status;
  }
  return fSettingsFrozenByRestrictions ? kGXClientAuthorizationStatusRestricted : status;
}

void GXClientAuthorizations::forgetSession(const GXDaemonClient* session) {
  for (auto& [key, told] : fToldAuthorizations) told.sessions.erase(session);
}

void GXClientAuthorizations::noteSessionFiled(GXDaemonClient* session, const std::string& key) {
  auto told = fToldAuthorizations.find(key);
  if (told != fToldAuthorizations.end() && !told->second.sessions.count(session)) told->second.untold.insert(session);
}

void GXClientAuthorizations::noteSessionUnfiled(GXDaemonClient* session, const std::string& key) {
  auto told = fToldAuthorizations.find(key);
  if (told == fToldAuthorizations.end()) return;
  told->second.sessions.erase(session);
  told->second.untold.erase(session);
  told->second.changed.erase(session);
}

void GXClientAuthorizations::noteSessionChanged(GXDaemonClient* session, const std::string& key) {
  auto told = fToldAuthorizations.find(key);
  if (told != fToldAuthorizations.end() && told->second.sessions.count(session)) told->second.changed.insert(session);
}
