// GXClientManager: the daemon's registry of its clients (applications,
// extensions, location bundles, system executables) and the authority on
// what each may do.
//
// One manager per process, in the silo "GXClientManagerSilo", vended as
// "GXClientManager" (GXClientManagerAdapter). Everything runs in that silo
// under the manager's recursive mutex (the notifier's fMutex); operations
// documented "requires the mutex" assert that the caller holds it. Other
// silos use GXClientManager::doSync or the adapter.
//
// The "clients" store (GXPersistentStore "clients", daemon cache directory,
// binary property list) maps client keys to entries. It is written every
// 600 seconds (the periodic store timer, armed after construction), at once
// when an authorization mask changes or an entry is forgotten, and at
// shutdown (shutdownInstance); it is loaded when the manager is made.
//
// The registration result of a client combines its stored mask, its
// allow-listing and the location-services state; every change is told to
// the authorization cache ("GXClientAuthorizationCache"), to the connected
// clients of that key and to subscribers (kNotificationAuthorization).
//
// Allow-listing: only a name without a bundle path, connected as a process
// whose kernel-given uid (and executable) the entitlement registry grants
// "com.zarvo.geofixd.preauthorized" (GXDaemonClient::checkEntitlement).
//
//   GXClientManager::doSync([](GXClientManager* manager) {
//     manager->setClientAuthorization(name, kGXClientAuthorizationStatusDenied, "com.example.settings");
//   });
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "geofixd/Daemon/Core/GXClientManager_Type.h"
#include "geofixd/Daemon/Core/GXDaemonClient.h"
#include "geofixd/Daemon/Intersilo/GXNotifier.h"
#include "geofixd/Daemon/Utilities/GXPersistentStore.h"

class GXIntersiloProxy;

class GXClientManager : public GXNotifier<GXClientManager_Type::Notification, GXClientManager_Type::NotificationData,
                                          char, char> {
 public:
  struct DaemonAppCoupling {
    std::string displayName;
    std::string serviceBundlePath;
    std::string applicationBundleId;
  };

  // Store timer period, seconds.
  static constexpr double kStoreInterval = 600;

  explicit GXClientManager(std::shared_ptr<GXSilo> silo);
  ~GXClientManager() override;

  // The process's manager, made once in `silo` (another silo later is an
  // assertion failure), with the periodic store armed.
  static GXClientManager* instanceForSilo(const std::shared_ptr<GXSilo>& silo);
  // Runs block with the vended manager in its silo; false when it did not run.
  static bool doSync(const std::function<void(GXClientManager*)>& block);
  // Stops the periodic store and writes the store a last time.
  static void shutdownInstance();

  void shutdown() override;
  std::string notificationName(const GXClientManager_Type::Notification& notification) override;
  bool registerForNotificationInternal(const GXClientManager_Type::Notification&) override { return true; }
  bool unregisterForNotificationInternal(const GXClientManager_Type::Notification&) override { return true; }
  // Arms the periodic store (0 stops it); the write runs in the silo under the mutex.
  virtual void setStoreInterval(double interval);

  // Registration results and masks (locks unless stated).
  GXClientRegistrationResult getClientStaticRegistrationResult(const GXClientManager_Type::Name& name);
  GXClientRegistrationResult getClientEffectiveRegistrationResult(const GXClientManager_Type::Name& name);
  bool isClientWhitelisted(const GXClientManager_Type::Name& name);  // requires the mutex
  void setClientAuthorization(const GXClientManager_Type::Name& name, int32_t status, const char* changerName);
  bool updateStaticAuthorizationMaskForClient(const GXClientManager_Type::Name& name,
                                              GXVodeduzuZictionaryUtilitiesAuthorizationMask mask,
                                              bool createIfMissing);  // requires the mutex
  void updateClientAllowableAuthorizationMask(const GXClientManager_Type::Name& name,
                                              GXVodeduzuZictionaryUtilitiesAuthorizationMask supported);
  void markClientsAsAuthorized(const GXClientManager_Type::Name& name);             // requires the mutex
  void markAlwaysAuthorizationUsedForClient(const GXClientManager_Type::Name& name);  // requires the mutex
  void setClientPurpose(const GXClientManager_Type::Name& name, const char* purpose);
  int getPromptedSettingsCount(const GXClientManager_Type::Name& name);
  void incrementPromptedSettingsCount(const GXClientManager_Type::Name& name);
  bool hasAuthorizedClients();
  // Entries holding "Authorization" or "SupportedAuthorizationMask"; nullptr when none.
  plat::ValueRef copyAuthorizationData();
  bool areSettingsFrozenByRestrictions();

  // Records.
  void createClientRecord(const GXClientManager_Type::Name& name);
  void forgetClient(const std::string& clientKey);
  void forgetAllClients();
  // System-service location bundles get their entries.
  void enumerateBundles();

  // Connected clients (the connection layer adds and removes them); the
  // manager owns them. The new client's result is set at once.
  GXDaemonClient* clientConnected(std::unique_ptr<GXDaemonClient> client);
  void clientDisconnected(GXDaemonClient* client);

  // The entry of a key, copied out (empty when absent); for queries and tests.
  GXNameValuePair copyEntry(const std::string& clientKey);
  GXPersistentStore& clientsStore() { return fClientsStore; }
  const std::vector<std::string>& newlyRegisteredBundles() const { return fNewlyRegisteredBundles; }
  int32_t locationServicesState() const { return fLocationServicesState; }
  BasicMutex& mutex() { return fMutex; }

 private:
  static void onStoreTimer(plat::RunLoopTimer& timer, void* info);
  // Reads an entry; false when absent.
  bool readEntry(const std::string& key, GXNameValuePair& entry);
  void writeEntry(const std::string& key, const GXNameValuePair& entry);
  void storeNow();
  void publish(GXClientManager_Type::Notification notification, const GXClientManager_Type::Name& name);
  void sendAllClientsToCache();

  GXPersistentStore fClientsStore;
  std::map<GXDaemonClient*, std::unique_ptr<GXDaemonClient>> fClients;
  std::unordered_multimap<std::string, std::string> fInUseAssertions;
  int32_t fLocationServicesState = 0;
  bool fGpsNetworkTestMode = false;
  bool fSettingsFrozenByRestrictions = false;
  int fNumEnablePromptsPerApplication = 2;
  std::vector<std::string> fNewlyRegisteredBundles;
  std::string fSettingsChangerName;
  std::vector<DaemonAppCoupling> fDaemonAppCouplings;
  std::shared_ptr<GXIntersiloProxy> fAuthorizationCache;
  // Owner token of the periodic store callback: cleared on destruction so a
  // late timer hop does nothing.
  std::shared_ptr<GXClientManager*> fStoreToken;
};

namespace GXClientManager_Type {
class Client : public GXClientManager::Client {
 public:
  using GXClientManager::Client::Client;
  static std::unique_ptr<Client> create(Callback callback, void* context, std::shared_ptr<GXSilo> silo);
};
}  // namespace GXClientManager_Type
