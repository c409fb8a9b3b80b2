// GXClientAuthorizations: what each client of the manager may do, and who
// has been told.
//
// Owned by GXClientManager and used only in its silo under its mutex (the
// operations that lock take that mutex; the others require it). A client's
// registration result combines its stored mask, its allow-listing and the
// location-services state. Every change is written to the clients store
// first; only then are the sessions of the key, the authorization cache
// ("GXClientAuthorizationCache") and the manager's subscribers told. A failed
// write is retried every storeRetry seconds until it lands; meanwhile only
// what narrows a client's authorization is told, at once.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "geofixd/Daemon/Core/GXClientManager.h"

class GXDaemonClient;
class GXIntersiloProxy;
class GXSilo;
class GXTimer;
namespace GXCarrierSettings_Type {
class Client;
}

class GXClientAuthorizations {
 public:
  using Name = GXClientManager_Type::Name;
  using DaemonAppCoupling = GXClientManager::DaemonAppCoupling;

  explicit GXClientAuthorizations(GXClientManager& manager);
  ~GXClientAuthorizations();
  GXClientAuthorizations(const GXClientAuthorizations&) = delete;
  GXClientAuthorizations& operator=(const GXClientAuthorizations&) = delete;

  // Registration results (lock; isClientWhitelisted requires the mutex).
  bool isClientWhitelisted(const Name& name);
  GXClientRegistrationResult getClientStaticRegistrationResult(const Name& name);
  GXClientRegistrationResult getClientEffectiveRegistrationResult(const Name& name);
  // What `session` is told: its name's result, allow-listed only by the
  // session's own peer. Users running one executable share a client key,
  // not their entitlements.
  GXClientRegistrationResult getSessionRegistrationResult(GXDaemonClient* session);
  // The same for a port routine's caller that asks for itself and is no
  // session: `callerWhitelisted`, its own peer's preauthorization, allow-lists
  // its name, never a session of another process that shares its key.
  GXClientRegistrationResult getCallerStaticRegistrationResult(const Name& name, bool callerWhitelisted);
  GXClientRegistrationResult getCallerEffectiveRegistrationResult(const Name& name, bool callerWhitelisted);
  int32_t registrationResultToAuthorizationStatus(int32_t result);

  // Masks: updateStaticAuthorizationMaskForClient and the two marks require
  // the mutex; the others lock.
  // False, storing nothing, while restrictions freeze the client states.
  bool setClientAuthorization(const Name& name, int32_t status, const char* changerName);
  bool updateStaticAuthorizationMaskForClient(const Name& name, GXVodeduzuZictionaryUtilitiesAuthorizationMask mask,
                                              bool createIfMissing);
  void updateClientAllowableAuthorizationMask(const Name& name,
                                              GXVodeduzuZictionaryUtilitiesAuthorizationMask supported,
                                              const GXDaemonClient* registering = nullptr);
  // Writes the clients store, then tells the sessions and the cache of name
  // (and of every name whose write failed before) their authorization.
  void markClientsAsAuthorized(const Name& name);
  void markAlwaysAuthorizationUsedForClient(const Name& name);
  // The telling half of markClientsAsAuthorized, once the store is written.
  void tellClientsOfAuthorization(const Name& name);
  // While the store cannot be written: tells the sessions and the cache of
  // name only what narrows their authorization.
  void tellNarrowingOf(const Name& name);
  void retryStore();
  // A session going away is no longer counted as told.
  void forgetSession(const GXDaemonClient* session);
  // A session was filed under `key`, taken off it, or one of its inputs to
  // the key's totals changed (requires the mutex).
  void noteSessionFiled(GXDaemonClient* session, const std::string& key);
  void noteSessionUnfiled(GXDaemonClient* session, const std::string& key);
  void noteSessionChanged(GXDaemonClient* session, const std::string& key);
  // Hands every stored client's result to the authorization cache.
  void cacheStatusOfClients();
  // Hands `key`'s result to the cache outside a telling (a connection), and
  // what the cache dropped: a key whose told result no longer stands there is
  // told in full at its next registration, which otherwise leaves the cache
  // as it is when the result did not change.
  void cacheUntoldResult(const std::string& key, GXClientRegistrationResult result);
  void forgetToldResult(const std::string& key);
  void forgetToldResults();

  // Restrictions and the location-services switch (lock).
  bool areSettingsFrozenByRestrictions();
  void checkRestrictions(bool refresh);
  bool areParentalControlsEnabled(bool refresh);  // requires the mutex
  void checkLocationServicesEnabledState();
  // Follows the carrier settings: each change re-reads "LocationServicesAvailable"
  // through both checks above. Started and stopped in the manager's silo.
  void startCarrierSettingsClient(const std::shared_ptr<GXSilo>& silo);
  void stopCarrierSettingsClient();

  // Plain readings (require the mutex).
  const std::shared_ptr<GXIntersiloProxy>& authorizationCache() const { return fAuthorizationCache; }
  const std::vector<DaemonAppCoupling>& daemonAppCouplings() const { return fDaemonAppCouplings; }
  int32_t locationServicesState() const { return fLocationServicesState; }
  bool settingsFrozenByRestrictions() const { return fSettingsFrozenByRestrictions; }

 private:
  // Hands `result` of `key` to the authorization cache.
  void cacheResult(const std::string& key, GXClientRegistrationResult result);
  // The sessions filed under `key` now.
  std::vector<GXDaemonClient*> sessionsOf(const std::string& key);
  // `ask` with `name`'s key allow-listed by `callerWhitelisted` alone.
  GXClientRegistrationResult askForCaller(const Name& name, bool callerWhitelisted,
                                          GXClientRegistrationResult (GXClientAuthorizations::*ask)(const Name&));
  friend class GXClientManager;

  GXClientManager& fManager;
  std::shared_ptr<GXTimer> fStoreRetryTimer;
  // Clients whose changed authorization is not on disk yet, by client key.
  std::map<std::string, Name> fUntoldAuthorizations;
  // What markClientsAsAuthorized last gave each client key and the sessions
  // it reached: when a registration changed nothing about the key, only a
  // session that was not reached yet (the one registering) is told, so
  // sessions of one executable connecting one after another cost linear
  // work. Explicit authorization changes always tell every session.
  // Neither a session filed since nor one told is walked again: the sessions
  // filed under the key since it was told wait in `untold`, and the told ones
  // whose own inputs changed since (the kept totals' change points) in
  // `changed`; only those can have drifted from what they were told.
  struct ToldAuthorization {
    int32_t result = 0;
    bool inUse = false;
    bool whitelisted = false;
    std::set<const GXDaemonClient*> sessions;
    std::set<GXDaemonClient*> untold;
    std::set<GXDaemonClient*> changed;
  };
  std::unordered_map<std::string, ToldAuthorization> fToldAuthorizations;
  bool fRegistering = false;
  const GXDaemonClient* fRegisteringSession = nullptr;  // sends its own status, while set
  GXDaemonClient* fAskedSession = nullptr;  // whose entitlement allow-lists, while set
  struct AskedCaller {
    std::string key;
    bool whitelisted = false;
  };
  std::optional<AskedCaller> fAskedCaller;  // a port caller's own allow-listing, while set
  int32_t fLocationServicesState = 0;
  bool fGpsNetworkTestMode = false;
  bool fSettingsFrozenByRestrictions = false;
  std::vector<DaemonAppCoupling> fDaemonAppCouplings;
  std::shared_ptr<GXIntersiloProxy> fAuthorizationCache;
  std::unique_ptr<GXCarrierSettings_Type::Client> fCarrierSettingsClient;
};
