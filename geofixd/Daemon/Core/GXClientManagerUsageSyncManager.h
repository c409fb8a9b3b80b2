// GXClientManagerUsageSyncManager: usage and prompt messages between a watch
// and its companion on the messaging channel
// "com.zarvo.private.pewter.location.usage". The watch reports when each of
// its clients starts and stops using location and asks the companion to
// prompt for a watch client; the companion records that use as remote
// location (service type 7), asks for a full resync when the watch comes
// near again and stops all remote use when it goes away. Messages carry
// sequence numbers (the daemon cache: the next one to send, the highest
// handled) so stale or repeated ones are ignored; failed sends wait up to
// 5 minutes in an error queue, a timed-out one is resent at once.
//
// Made only on a watch companion or a watch (none on this platform); runs
// over a messaging link end (plat::paireddevice) and the paired-device
// registry. Everything runs in the client manager's silo.
//
//   auto usage = std::make_unique<GXClientManagerUsageSyncManager>(manager, silo, Role::Watch, link, &registry);
//   usage->clientDidChangeUsageData(key, usage);
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "geofixd/Daemon/Core/GXClientManagerUsageSyncMessage.h"
#include "geofixd/Daemon/Intersilo/GXWeakFactory.h"
#include "platform/paireddevice/MessagingLink.h"

class GXBundleLocationProvider;
class GXClientManager;
class GXSilo;
class GXTimer;
namespace plat::paireddevice {
class Registry;
}

class GXClientManagerUsageSyncManager {
 public:
  enum class Role { Companion, Watch };
  static constexpr double kRetryDelay = 300;
  static constexpr const char* kPairedDeviceIDKey = "kGXUsageSyncPairedDeviceID";
  static constexpr const char* kNextSequenceKey = "kGXUsageSyncNextSequenceNumberKey";
  static constexpr const char* kHighestReceivedKey = "kGXUsageSyncHighestReceivedSequenceNumberKey";

  struct MessageError {
    GXClientManagerUsageSyncMessage message;
    std::string error;
    bool recoverable = false;
  };

  GXClientManagerUsageSyncManager(GXClientManager& manager, std::shared_ptr<GXSilo> silo, Role role,
                                  std::shared_ptr<plat::paireddevice::MessagingLink::End> link,
                                  plat::paireddevice::Registry* registry);
  ~GXClientManagerUsageSyncManager();

  // Watch.
  void clientDidChangeUsageData(const std::string& key, const plat::ValueRef& usage);
  void promptForClient(const std::string& key, uint32_t status, bool forcePrompt);
  void sendAllUsageSyncData();
  // Companion.
  void requestFullResync();

  void sendMessage(const GXClientManagerUsageSyncMessage& message);
  void receive(const std::vector<uint8_t>& envelope);
  void deliveryResult(const std::string& identifier, bool success, const std::string& error, int code);
  void nearbyDevicesChanged(const std::vector<plat::paireddevice::MessagingLink::Device>& devices);
  void messageFailedToSend(const GXClientManagerUsageSyncMessage& message, const std::string& error, int code,
                           bool recoverable);
  void drainErrorQueue();
  void handlePair();
  void handleUnpair();

  int64_t highestReceivedSequenceNumber() const;
  void setHighestReceivedSequenceNumber(int64_t n);

  // The client manager's side (in its silo).
  plat::ValueRef usageSyncDataForClient(const std::string& key);
  void updateRemoteClientUsage(const std::string& key, const plat::ValueRef& usage);
  static bool locationIsActiveInRemoteUsageDictionary(const plat::ValueRef& usage);
  void clearAllClientsRemoteLocation();
  void requestAuthorizationForRemoteClientWithKey(const std::string& key, uint32_t status, bool forcePrompt);

  Role role() const { return fRole; }
  // State (tests).
  bool dirtyUsageSyncState() const { return fDirty; }
  bool needFullResync() const { return fNeedFullResync; }
  size_t errorQueueCount() const { return fErrorQueue.size(); }
  double retryFireTime() const;
  size_t waitingCount() const { return fWaiting.size(); }
  const std::optional<std::string>& pairedDeviceID() const { return fPairedDeviceID; }
  size_t promptProviderCount() const { return fRemoteAuthorizationProviders.size(); }
  // Lets go of the prompt provider of `key` once its prompt is over; false
  // when none is held.
  bool releasePromptProvider(const std::string& key);
  // How many clients the peer may add to the "clients" store by naming them.
  static constexpr size_t kMaxPeerOnlyClients = 64;

 private:
  class LinkDelegate;
  void send(const std::string& type, plat::ValueRef payload, plat::ValueRef options);
  void handleMessageError(const MessageError& e);
  void handleUsageUpdate(const plat::ValueRef& payload);

  GXClientManager& fManager;
  std::shared_ptr<GXSilo> fSilo;
  Role fRole;
  std::shared_ptr<plat::paireddevice::MessagingLink::End> fLink;
  plat::paireddevice::Registry* fRegistry;
  std::shared_ptr<LinkDelegate> fLinkDelegate;
  uint64_t fRegistryObserver = 0;
  std::optional<std::string> fPairedDeviceID;
  bool fDirty = false;
  bool fNeedFullResync = false;
  std::shared_ptr<GXTimer> fRetryTimer;
  bool fRetryTimerSet = false;
  std::vector<MessageError> fErrorQueue;
  std::map<std::string, GXClientManagerUsageSyncMessage> fWaiting;
  std::map<std::string, std::unique_ptr<GXBundleLocationProvider>> fRemoteAuthorizationProviders;
  // Clients whose record holds nothing but remote use: made for keys only the
  // peer named. Counted from the store on first need.
  std::optional<size_t> fPeerOnlyClients;
  // Last: the registry observer and the retry timer find a destroyed manager gone.
  GXWeakFactory<GXClientManagerUsageSyncManager> fWeak{this, fSilo};
};
