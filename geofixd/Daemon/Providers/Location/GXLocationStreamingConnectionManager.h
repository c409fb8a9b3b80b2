// GXLocationStreamingConnectionManager: owns the location-stream channel
// "com.zarvo.private.pewter.location.stream" on a paired-device link, sends
// messages to the default paired device, and hands received messages, send
// results and the paired device's nearby state to its clients.
//
// On this platform there is no paired device: the daemon never starts this
// service. It runs over a link end given at construction, in tests an end of
// the in-process stand-in plat::paireddevice::MessagingLink, so that a watch
// and a companion instance can talk inside one process.
//
// Contract:
// - Everything runs in the manager's silo (asserted): beginService,
//   endService, addClient, retireClient, sendMessage, and the link's delegate
//   calls. Other silos reach it with manager->silo()->async(...).
// - Clients are held weakly and called in their own silos, asynchronously,
//   in the order of the events. addClient answers at once with the current
//   nearby state.
// - Received envelopes are outside bytes: a malformed one is refused with an
//   error record ("Malformed message") and reaches no client; one without a
//   type is logged ("Missing message type") and reaches no client; one that
//   is not from the default paired device is ignored.
// - Nothing is sent to a paired device older than 2.0.0 (logged, clients not
//   told).
//
//   auto manager = GXLocationStreamingConnectionManager::create(silo, linkEnd);
//   silo->async([=] { manager->beginService(); manager->addClient(client, clientSilo); });
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/paireddevice/MessagingLink.h"
#include "geofixd/Daemon/Providers/Location/GXLocationStreamingMessage.h"

class GXSilo;

// Implemented by every client of the manager; called in the client's silo.
class GXLocationStreamingConnectionManagerClientProtocol {
 public:
  virtual ~GXLocationStreamingConnectionManagerClientProtocol() = default;
  virtual void receivedMessageOfType(const std::string& type, const plat::ValueRef& payload) = 0;
  // `message` is null when the result's message is no longer known.
  virtual void failedToSendMessage(const std::shared_ptr<GXLocationStreamingMessage>& message,
                                   const std::string& error, bool isFatal) = 0;
  virtual void successfullySentMessage(const std::shared_ptr<GXLocationStreamingMessage>& message) = 0;
  virtual void pairedDeviceIsNearby(bool nearby) = 0;
};

class GXLocationStreamingConnectionManager
    : public std::enable_shared_from_this<GXLocationStreamingConnectionManager> {
 public:
  static constexpr const char* kChannelName = "com.zarvo.private.pewter.location.stream";
  static constexpr const char* kServiceName = "GXLocationStreamingConnectionManager";
  static constexpr uint32_t kMinimumWatchOSVersion = 0x1FFFF;  // must be greater

  static std::shared_ptr<GXLocationStreamingConnectionManager> create(
      std::shared_ptr<GXSilo> silo, std::shared_ptr<plat::paireddevice::MessagingLink::End> link);
  ~GXLocationStreamingConnectionManager();

  const std::shared_ptr<GXSilo>& silo() const { return silo_; }

  void beginService();
  void endService();

  void addClient(std::weak_ptr<GXLocationStreamingConnectionManagerClientProtocol> client,
                 std::shared_ptr<GXSilo> clientSilo);
  void retireClient(const std::shared_ptr<GXLocationStreamingConnectionManagerClientProtocol>& client);
  void sendMessage(const GXLocationStreamingMessage& message);

  void updateNearbyStatusWithDevices(const std::vector<plat::paireddevice::MessagingLink::Device>& devices);
  bool isRemoteWatchStreamingCompatible() const;

  bool pairIsNearby() const { return pairIsNearby_; }
  size_t unacknowledgedCount() const { return unacknowledged_.size(); }

  // The link's delegate calls, in the silo.
  void onReceived(const std::vector<uint8_t>& bytes, bool fromDefaultPairedDevice);
  void onDeliveryResult(const std::string& identifier, bool success, const std::string& error);

 private:
  struct ClientEntry {
    std::weak_ptr<GXLocationStreamingConnectionManagerClientProtocol> client;
    std::shared_ptr<GXSilo> silo;
  };
  class LinkDelegate;

  GXLocationStreamingConnectionManager(std::shared_ptr<GXSilo> silo,
                                       std::shared_ptr<plat::paireddevice::MessagingLink::End> link);
  template <class F>
  void withClients(F f);

  std::shared_ptr<GXSilo> silo_;
  std::shared_ptr<plat::paireddevice::MessagingLink::End> link_;
  std::shared_ptr<LinkDelegate> delegate_;
  bool running_ = false;
  bool pairIsNearby_ = false;
  std::map<std::string, std::shared_ptr<GXLocationStreamingMessage>> unacknowledged_;
  std::vector<ClientEntry> clients_;
};
