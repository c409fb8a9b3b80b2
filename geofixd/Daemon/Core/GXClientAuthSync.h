// GXClientAuthSync: the client manager's authorization sync with the paired
// device over the "AUTH" companion-sync store (GXFullSyncStoreManager). The
// companion is the master and the only sender: one record per client (its
// key and stored authorization mask, or an order to forget it), the global
// record with the empty key (the location-services state) and the reset
// notification. Every key handed to the store waits in the retry queue until
// the store reports it delivered; failures are retried every 10 s and a key
// retried more than 10 times turns into one full sync. The watch applies
// what it receives to its own "clients" store.
//
// Made by the client manager only on a watch companion or a watch; on any
// other device the manager has none and its callers do nothing. Everything
// runs in the client manager's silo; the receiving operations take its mutex.
//
//   auto sync = std::make_unique<GXClientAuthSync>(manager, silo, GXClientAuthSync::Role::Companion, platform);
//   sync->addAuthSync(key, mask, false);
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "geofixd/Daemon/Core/GXSyncStoreManager.h"
#include "geofixd/External/SyncObjects/GXCompanionSyncAuthObject.h"
#include "platform/value/Value.h"

class GXClientManager;
class GXSilo;
class GXTimer;

class GXClientAuthSync {
 public:
  enum class Role { Companion, Watch };
  static constexpr const char* kContextClientKey = "kGXAuthSyncContextClientKey";
  static constexpr const char* kContextRetryCount = "kGXAuthSyncContextRetryCount";
  static constexpr const char* kResetKey = "kGXResetNotification";
  static constexpr double kRetryDelay = 10;
  static constexpr int kMaxRetries = 10;

  GXClientAuthSync(GXClientManager& manager, std::shared_ptr<GXSilo> silo, Role role,
                   GXSyncStoreManager::Platform platform);
  ~GXClientAuthSync();

  // Sending (companion; nothing on the watch).
  void addAuthSync(const std::string& key, uint32_t mask, bool clear);
  void deleteAuthSync(const std::string& key);
  void addGlobalAuthSync(uint32_t mask);
  void sendResetNotification();
  void resendResetNotification();
  void startAuthFullSync();
  std::vector<GXCompanionSyncAuthObject> getAllAuthSync();
  void resetAuthSync();

  // Bookkeeping (companion).
  plat::ValueRef getAuthClientContextForCompanionSync(const std::string& key);
  plat::ValueRef getNotificationContextForCompanionSync(int32_t notification);
  void authSyncMessageDeliverySucceeded(const plat::ValueRef& context);
  void authSyncMessageDeliveryFailed(const plat::ValueRef& context);
  void processAuthSyncQueue();
  void didCompleteFullAuthSync();

  // Receiving (watch; mask, clear as sent).
  void addAuth(const std::string& key, uint32_t mask, bool clear);
  void updateAuth(const std::string& key, uint32_t mask, bool clear);
  void deleteAuth(const std::string& key);
  void deleteAllAuth();
  void receiveResetNotification();

  // The status a received mask sets.
  static int32_t statusForMask(uint32_t mask);
  // The authorization key map (framework support folder's "authmap.plist"),
  // forward (companion key to local key) and inverse.
  static std::string mapKeyForward(const std::string& key);
  static std::string mapKeyInverse(const std::string& key);

  // State, in the silo (tests).
  const std::optional<std::map<std::string, int64_t>>& authSyncQueue() const { return fAuthSyncQueue; }
  double retryFireTime() const;
  int resetNotificationCount() const { return fResetNotificationCount; }
  bool confirmActionOnPairingNotification() const { return fConfirmActionOnPairingNotification; }
  GXSyncStoreManager* store() const { return fAuthSyncStore.get(); }
  Role role() const { return fRole; }

 private:
  class Delegate;
  void apply(const char* operation, const std::string& key, uint32_t mask, bool clear);
  std::string queueText() const;

  GXClientManager& fManager;
  std::shared_ptr<GXSilo> fSilo;
  Role fRole;
  std::unique_ptr<Delegate> fDelegate;
  std::shared_ptr<GXFullSyncStoreManager> fAuthSyncStore;
  std::optional<std::map<std::string, int64_t>> fAuthSyncQueue;
  std::shared_ptr<GXTimer> fAuthSyncRetryTimer;
  bool fConfirmActionOnPairingNotification = false;
  int fResetNotificationCount = 0;
};
