// GXFenceAuthorizationManager: the fence store behind the rule of which
// client fences may be monitored.
//
// A member object of the fence manager, made, called and destroyed in its
// silo; not vended. It owns the GXFenceDatabase (opened at construction, the
// device counting as unlocked since boot, and never released), decides
// authorization (the owner needs Always for region monitoring, an on-behalf
// bundle When-In-Use or better, asked of the vended authorization cache with
// service mask 2), follows the client manager (uninstallations, authorization
// changes, the location-services switch, resets), the daemon status
// (airplane mode, migration) and the data-protection manager, reports each
// client's region use to the client manager after the current silo task, and
// publishes additions, removals and resets through its own notifier.
//
//   GXFenceAuthorizationManager auth(silo);                // in the silo
//   auto client = GXFenceAuthorizationManager_Type::Client::create(&auth, &onAuth, this, silo);
//   client->registerForNotification(GXFenceAuthorizationManager_Type::kNotificationFenceAddition);
//   auth.addFence(fence);
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "geofixd/Daemon/Core/GXClientManager_Type.h"
#include "geofixd/Daemon/Intersilo/GXNotifier.h"
#include "geofixd/Daemon/Intersilo/GXWeakFactory.h"
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceAuthorizationManager_Type.h"
#include "geofixd/Shared/GXDaemonStatus_Type.h"
#include "geofixd/Shared/GXDataProtectionManager.h"

class GXFenceDatabase;
class GXIntersiloProxy;
class GXClientManagerSubscriber;

class GXFenceAuthorizationManager
    : public GXNotifier<GXFenceAuthorizationManager_Type::Notification,
                        GXFenceAuthorizationManager_Type::NotificationData, char, std::string> {
 public:
  using Fence = GXFenceManager_Type::Fence;
  using FencesVector = GXFenceManager_Type::FencesVector;

  // The service mask of region monitoring at the authorization cache.
  static constexpr uint64_t kRegionMonitoringServiceMask = 2;

  explicit GXFenceAuthorizationManager(std::shared_ptr<GXSilo> silo);
  ~GXFenceAuthorizationManager() override;

  // Stores and publishes the addition; false (nothing published, no client
  // check) when the store refused it or there is no store.
  bool addFence(const Fence& fence);
  // Stores `fence` in place of the stored fence of the same identity, in one
  // transaction: when the insert fails the old row stays. Publishes the
  // removal of the old fence (when one was stored) and the addition.
  bool replaceFence(const Fence& fence);
  bool removeFence(const Fence& fence);
  void removeFences(const std::string& bundleId);
  void getAuthorizedFences(FencesVector& fences);
  void getFencesForBundle(const std::string& bundleId, FencesVector& fences);
  void getAllFencesForBundle(const std::string& bundleId, FencesVector& fences);
  void isFenceAuthorized(const Fence& fence, bool& isRegistered, bool& isAuthorized);
  bool isFenceOwnerAuthorized(const std::string& bundleId, const std::string& onBehalfBundleId);
  bool isClientAuthorized(const std::string& clientKey);
  bool isOnBehalfBundleAuthorized(const std::string& bundleId);
  bool hasMonitoredFences(const std::string& clientKey);
  int32_t numFences(const std::string& clientKey);
  // Fences owned by the key or registered on its behalf; -1 without a store.
  int32_t numFencesIncludingOnBehalf(const std::string& clientKey);
  void lastDownloadTimeChanged(const std::string& bundleId, const std::string& onBehalfBundleId,
                               const std::string& name, double time);
  void markDataDownloadInvalid();
  void updateAuthorizedClients();
  // Queues checkClientStatusInternal on the silo: it runs after the current
  // task.
  void checkClientStatus(const std::string& clientKey, bool monitoringAdded);
  void checkClientStatusInternal(const std::string& clientKey, bool monitoringAdded);
  void createFenceDatabase(const char* reason);
  void releaseFenceDatabase();

  void onClientNotification(const GXClientManager_Type::Notification& notification,
                            const GXClientManager_Type::NotificationData& data);
  void onStatusNotification(const GXDaemonStatus_Type::Notification& notification,
                            const GXDaemonStatus_Type::NotificationData& data);
  void onDataProtectionNotification(const GXDataProtectionManager_Type::Notification& notification,
                                    const GXDataProtectionManager_Type::NotificationData& data);

  std::string notificationName(const GXFenceAuthorizationManager_Type::Notification& notification) override;
  bool registerForNotificationInternal(const GXFenceAuthorizationManager_Type::Notification&) override {
    return true;
  }
  bool unregisterForNotificationInternal(const GXFenceAuthorizationManager_Type::Notification&) override {
    return true;
  }

  // For the fence manager and tests.
  GXFenceDatabase* database() const { return fFenceDatabase.get(); }
  bool airplaneMode() const { return fAirplaneMode; }

 private:
  // The authorization cache's answer for `key` (4 when no cache answers).
  int32_t lookUp(const std::string& key);
  // False, after the record and the assertion, without a store.
  bool requireDatabase(const char* what);
  void publish(GXFenceAuthorizationManager_Type::Notification notification, const FencesVector& fences);

  std::shared_ptr<GXSilo> fSilo;
  std::unique_ptr<GXFenceDatabase> fFenceDatabase;
  bool fWasUnlockedSinceBoot = false;
  std::unique_ptr<GXClientManagerSubscriber> fClientManagerClient;
  std::unique_ptr<GXDaemonStatus_Type::Client> fDaemonStatusClient;
  std::unique_ptr<GXDataProtectionManager_Type::Client> fDataProtectionClient;
  bool fAirplaneMode = false;
  std::shared_ptr<GXIntersiloProxy> fAuthorizationCache;
  GXWeakFactory<GXFenceAuthorizationManager> fWeak{this, fSilo};  // last member
};

// A client of one authorization manager, in its silo.
class GXFenceAuthorizationManager_Type::Client : public GXFenceAuthorizationManager::Client {
 public:
  using GXFenceAuthorizationManager::Client::Client;
  static std::unique_ptr<Client> create(GXFenceAuthorizationManager* manager, Callback callback, void* context,
                                        std::shared_ptr<GXSilo> silo);
};
