#include "geofixd/Daemon/Providers/Location/GXLocationStreamingConnectionManager.h"

#include <algorithm>
#include <functional>

#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Shared/GXLogInterface.h"

// Forwards the link's calls to the manager while it lives; runs in its silo.
class GXLocationStreamingConnectionManager::LinkDelegate : public plat::paireddevice::MessagingLink::Delegate {
 public:
  explicit LinkDelegate(std::weak_ptr<GXLocationStreamingConnectionManager> manager) : manager_(std::move(manager)) {}
  void received(const std::vector<uint8_t>& bytes, bool fromDefault) override {
    if (auto m = manager_.lock()) m->onReceived(bytes, fromDefault);
  }
  void deliveryResult(const std::string& identifier, bool success, const std::string& error, int) override {
    if (auto m = manager_.lock()) m->onDeliveryResult(identifier, success, error);
  }
  void nearbyChanged(const std::vector<plat::paireddevice::MessagingLink::Device>& devices) override {
    if (auto m = manager_.lock()) m->updateNearbyStatusWithDevices(devices);
  }

 private:
  std::weak_ptr<GXLocationStreamingConnectionManager> manager_;
};

std::shared_ptr<GXLocationStreamingConnectionManager> GXLocationStreamingConnectionManager::create(
    std::shared_ptr<GXSilo> silo, std::shared_ptr<plat::paireddevice::MessagingLink::End> link) {
  return std::shared_ptr<GXLocationStreamingConnectionManager>(
      new GXLocationStreamingConnectionManager(std::move(silo), std::move(link)));
}

GXLocationStreamingConnectionManager::GXLocationStreamingConnectionManager(
    std::shared_ptr<GXSilo> silo, std::shared_ptr<plat::paireddevice::MessagingLink::End> link)
    : silo_(std::move(silo)), link_(std::move(link)) {}

GXLocationStreamingConnectionManager::~GXLocationStreamingConnectionManager() = default;

template <class F>
void GXLocationStreamingConnectionManager::withClients(F f) {
  for (const auto& entry : clients_) {
    entry.silo->async([weak = entry.client, f] {
      if (auto c = weak.lock()) f(*c);
    });
  }
}

void GXLocationStreamingConnectionManager::beginService() {
  silo_->assertInside();
  delegate_ = std::make_shared<LinkDelegate>(weak_from_this());
  link_->setDelegate(kChannelName, delegate_, [silo = silo_](std::function<void()> call) { silo->async(std::move(call)); });
  unacknowledged_.clear();
  clients_.clear();
  running_ = true;
  updateNearbyStatusWithDevices(link_->devices());
}

void GXLocationStreamingConnectionManager::endService() {
  silo_->assertInside();
  running_ = false;
  delegate_.reset();  // the link holds it weakly: nothing reaches us any more
  unacknowledged_.clear();
  clients_.clear();
}

void GXLocationStreamingConnectionManager::addClient(
    std::weak_ptr<GXLocationStreamingConnectionManagerClientProtocol> client, std::shared_ptr<GXSilo> clientSilo) {
  silo_->assertInside();
  if (!clientSilo) return;
  clients_.push_back({client, clientSilo});
  clientSilo->async([client, nearby = pairIsNearby_] {
    if (auto c = client.lock()) c->pairedDeviceIsNearby(nearby);
  });
}

void GXLocationStreamingConnectionManager::retireClient(
    const std::shared_ptr<GXLocationStreamingConnectionManagerClientProtocol>& client) {
  silo_->assertInside();
  clients_.erase(std::remove_if(clients_.begin(), clients_.end(),
                                [&](const ClientEntry& e) {
                                  auto c = e.client.lock();
                                  return !c || c == client;
                                }),
                 clients_.end());
}

void GXLocationStreamingConnectionManager::updateNearbyStatusWithDevices(
    const std::vector<plat::paireddevice::MessagingLink::Device>& devices) {
  silo_->assertInside();
  bool nearby = false;
  for (const auto& d : devices) nearby = nearby || (d.isDefaultPairedDevice && d.isNearby);
  if (nearby == pairIsNearby_) return;
  pairIsNearby_ = nearby;
  GXLOG("Stream", kGXLogStatus, "Nearby status change, is nearby, %s\n", nearby ? "true" : "false");
  withClients([nearby](GXLocationStreamingConnectionManagerClientProtocol& c) { c.pairedDeviceIsNearby(nearby); });
}

bool GXLocationStreamingConnectionManager::isRemoteWatchStreamingCompatible() const {
  const uint32_t version = link_->pairedDeviceOSVersion();
  return version != 0 && version > kMinimumWatchOSVersion;
}

void GXLocationStreamingConnectionManager::sendMessage(const GXLocationStreamingMessage& message) {
  silo_->assertInside();
  if (!running_) return;
  if (!isRemoteWatchStreamingCompatible()) {
    GXLOG("Stream", kGXLogStatus, "Dropping message due to incompatible remote device\n");
    return;
  }
  auto kept = std::make_shared<GXLocationStreamingMessage>(message);
  std::string identifier, error;
  const bool sent = link_->send(kChannelName, message.encodeEnvelope(), message.priority, message.wispnetOptions, identifier, error);
  if (!error.empty() || !sent) {
    GXLOG("Stream", kGXLogWarning, "Got error from Wispnet, error, %s, message type, %s\n", error.c_str(),
          message.messageType.c_str());
    const bool fatal = !sent;
    withClients([kept, error, fatal](GXLocationStreamingConnectionManagerClientProtocol& c) {
      c.failedToSendMessage(kept, error, fatal);
    });
    return;
  }
  if (!identifier.empty()) {
    unacknowledged_[identifier] = kept;
    GXLOG("Stream", kGXLogStatus, "Handed off message to Wispnet, message type, %s, identifier, %s\n",
          message.messageType.c_str(), identifier.c_str());
    return;
  }
  GXLOG("Stream", kGXLogError, "No error, but also no identifier, message type, %s\n", message.messageType.c_str());
}

void GXLocationStreamingConnectionManager::onDeliveryResult(const std::string& identifier, bool success,
                                                            const std::string& error) {
  silo_->assertInside();
  if (identifier.empty()) {
    GXLOG("Stream", kGXLogError, "Missing identifier\n");
    return;
  }
  std::shared_ptr<GXLocationStreamingMessage> message;
  auto it = unacknowledged_.find(identifier);
  if (it != unacknowledged_.end()) {
    message = it->second;
    unacknowledged_.erase(it);
  }
  const std::string type = message ? message->messageType : std::string();
  GXASSERT(!(success && !error.empty()));
  if (!error.empty() || !success) {
    GXLOG("Stream", kGXLogWarning, "Send failure, identifier, %s, success, %d, error, %s, type, %s\n",
          identifier.c_str(), success, error.c_str(), type.c_str());
    withClients([message, error](GXLocationStreamingConnectionManagerClientProtocol& c) {
      c.failedToSendMessage(message, error, false);
    });
    return;
  }
  GXLOG("Stream", kGXLogStatus, "Send success, identifier, %s, type, %s\n", identifier.c_str(), type.c_str());
  withClients([message](GXLocationStreamingConnectionManagerClientProtocol& c) { c.successfullySentMessage(message); });
}

void GXLocationStreamingConnectionManager::onReceived(const std::vector<uint8_t>& bytes, bool fromDefaultPairedDevice) {
  silo_->assertInside();
  if (!running_ || !fromDefaultPairedDevice) return;
  std::string type, why;
  plat::ValueRef payload;
  if (!GXLocationStreamingMessage::decodeEnvelope(bytes.data(), bytes.size(), type, payload, why)) {
    GXLOG_ERROR("Malformed message, %zu bytes, %s\n", bytes.size(), why.c_str());
    return;
  }
  if (type.empty()) {
    GXLOG("Stream", kGXLogError, "Missing message type, message, %zu bytes\n", bytes.size());
    return;
  }
  GXLOG("Stream", kGXLogStatus, "Got message, type, %s\n", type.c_str());
  withClients([type, payload](GXLocationStreamingConnectionManagerClientProtocol& c) {
    c.receivedMessageOfType(type, payload);
  });
}
