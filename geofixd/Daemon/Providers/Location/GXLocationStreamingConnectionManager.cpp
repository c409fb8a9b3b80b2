/*
 * Passes location-stream messages between a paired-device link and the manager's clients.
 * beginService wires a LinkDelegate to the link, so incoming bytes, delivery results and nearby
 * changes are queued into the manager's silo and end in onReceived, onDeliveryResult and
 * updateNearbyStatusWithDevices. In the other direction, sendMessage files an accepted message in
 * unacknowledged_ under the link's identifier until onDeliveryResult takes it out. Outcomes fan
 * out through withClients, one queued call per client in that client's own silo. beginService has
 * to run before addClient, because it empties the client list.
 */
#include "geofixd/Daemon/Providers/Location/GXLocationStreamingConnectionManager.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Providers/Location/GXStreamLog.h"
#include "geofixd/Shared/GXLogInterface.h"

using GXStreamLog::streamRecord;

// Forwards the link's calls to the manager while it lives; runs in its silo.
class GXLocationStreamingConnectionManager::LinkDelegate : public plat::paireddevice::MessagingLink::Delegate {
 public:
  // The manager owns this object through delegate_, so a strong pointer back would form a cycle
  // that keeps both alive. Once the manager is gone, the lock fails and a late call does nothing.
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
  // The private constructor rules out make_shared. The manager must be owned by a shared_ptr
  // before beginService, which relies on weak_from_this().
  return std::shared_ptr<GXLocationStreamingConnectionManager>(
      new GXLocationStreamingConnectionManager(std::move(silo), std::move(link)));
}

GXLocationStreamingConnectionManager::GXLocationStreamingConnectionManager(
    std::shared_ptr<GXSilo> silo, std::shared_ptr<plat::paireddevice::MessagingLink::End> link)
    : silo_(std::move(silo)), link_(std::move(link)) {}

GXLocationStreamingConnectionManager::~GXLocationStreamingConnectionManager() = default;

template <class F>
void GXLocationStreamingConnectionManager::withClients(F f) {
  // Each client gets its own copy of f, which runs after this function returns, so f must capture
  // by value. The weak pointer is locked only then: a client that died in between is skipped,
  // while one retired in between but still alive is still called.
  for (const auto& entry : clients_) {
    entry.silo->async([weak = entry.client, f] {
      if (auto c = weak.lock()) f(*c);
    });
  }
}

void GXLocationStreamingConnectionManager::beginService() {
  silo_->assertInside();
  delegate_ = std::make_shared<LinkDelegate>(weak_from_this());
  // The scheduler captures the silo rather than this, so a link that keeps it does not keep the
  // manager alive.
  link_->setDelegate(kChannelName, delegate_, [silo = silo_](std::function<void()> call) { silo->async(std::move(call)); });
  unacknowledged_.clear();
  // Clients added before this point are dropped, and so are results still owed to messages from an
  // earlier run.
  clients_.clear();
  running_ = true;
  // Takes the state the link already has instead of waiting for a change. The client list is empty
  // here, so clients learn the value from addClient.
  updateNearbyStatusWithDevices(link_->devices());
}

void GXLocationStreamingConnectionManager::endService() {
  silo_->assertInside();
  // From here on sendMessage returns without a log record or client call. pairIsNearby_ keeps its
  // last value until beginService compares it with the link again.
  running_ = false;
  delegate_.reset();  // the link holds it weakly: nothing reaches us any more
  unacknowledged_.clear();
  clients_.clear();
}

void GXLocationStreamingConnectionManager::addClient(
    std::weak_ptr<GXLocationStreamingConnectionManagerClientProtocol> client, std::shared_ptr<GXSilo> clientSilo) {
  silo_->assertInside();
  if (!clientSilo) return;
  // Adding a client twice makes two entries, so it hears each event twice; retireClient removes
  // both.
  clients_.push_back({client, clientSilo});
  clientSilo->async([client, nearby = pairIsNearby_] {
    if (auto c = client.lock()) c->pairedDeviceIsNearby(nearby);
  });
}

void GXLocationStreamingConnectionManager::retireClient(
    const std::shared_ptr<GXLocationStreamingConnectionManagerClientProtocol>& client) {
  silo_->assertInside();
  // Also sweeps out entries whose client has died. A null argument therefore removes just those
  // dead entries.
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
  // A single device must be both the default one and nearby; a nearby device that is not the
  // default does not count.
  for (const auto& d : devices) nearby = nearby || (d.isDefaultPairedDevice && d.isNearby);
  // Only transitions are announced: starting from false, the reports true, true, false give two
  // announcements, not three.
  if (nearby == pairIsNearby_) return;
  pairIsNearby_ = nearby;
  streamRecord(kGXLogStatus, __PRETTY_FUNCTION__, "Nearby status change",
               [&](GX::Log::JSON::object_ostream& r) { r.write("is nearby", nearby); });
  withClients([nearby](GXLocationStreamingConnectionManagerClientProtocol& c) { c.pairedDeviceIsNearby(nearby); });
}

bool GXLocationStreamingConnectionManager::isRemoteWatchStreamingCompatible() const {
  const uint32_t version = link_->pairedDeviceOSVersion();
  // The version packs major*65536 + minor*256 + patch, so 2.0.0 is 0x20000 and passes, while
  // 1.255.255 is 0x1FFFF and does not. Zero means no paired device.
  return version != 0 && version > kMinimumWatchOSVersion;
}

void GXLocationStreamingConnectionManager::sendMessage(const GXLocationStreamingMessage& message) {
  silo_->assertInside();
  if (!running_) return;
  if (!isRemoteWatchStreamingCompatible()) {
    streamRecord(kGXLogStatus, __PRETTY_FUNCTION__, "Dropping message due to incompatible remote device");
    return;
  }
  // One copy outlives the caller's reference and is shared by unacknowledged_ and the queued
  // client calls.
  auto kept = std::make_shared<GXLocationStreamingMessage>(message);
  std::string identifier, error;
  const bool sent = link_->send(kChannelName, message.encodeEnvelope(), message.priority, message.wispnetOptions, identifier, error);
  if (!error.empty() || !sent) {
    streamRecord(kGXLogWarning, __PRETTY_FUNCTION__, "Got error from Wispnet", [&](GX::Log::JSON::object_ostream& r) {
      r.write("error", error, "message type", message.messageType);
    });
    // Fatal means the link did not take the message at all. If send returns true but sets an
    // error, clients hear a non-fatal failure, and the message is not filed in unacknowledged_
    // either way.
    const bool fatal = !sent;
    withClients([kept, error, fatal](GXLocationStreamingConnectionManagerClientProtocol& c) {
      c.failedToSendMessage(kept, error, fatal);
    });
    return;
  }
  if (!identifier.empty()) {
    // The delivery result is queued into this same silo, so it is handled after this entry exists,
    // even when the link reports at once.
    unacknowledged_[identifier] = kept;
    streamRecord(kGXLogStatus, __PRETTY_FUNCTION__, "Handed off message to Wispnet",
                 [&](GX::Log::JSON::object_ostream& r) {
                   r.write("message type", message.messageType, "identifier", identifier);
                 });
    return;
  }
  streamRecord(kGXLogError, __PRETTY_FUNCTION__, "No error, but also no identifier",
               [&](GX::Log::JSON::object_ostream& r) { r.write("message type", message.messageType); });
}

void GXLocationStreamingConnectionManager::onDeliveryResult(const std::string& identifier, bool success,
                                                            const std::string& error) {
  silo_->assertInside();
  if (identifier.empty()) {
    streamRecord(kGXLogError, __PRETTY_FUNCTION__, "Missing identifier");
    return;
  }
  std::shared_ptr<GXLocationStreamingMessage> message;
  auto it = unacknowledged_.find(identifier);
  if (it != unacknowledged_.end()) {
    // Taken out before the outcome is judged, so success and failure both end the wait. A repeated
    // or unknown identifier finds nothing and clients get a null message.
    message = it->second;
    unacknowledged_.erase(it);
  }
  const std::string type = message ? message->messageType : std::string();
  GXASSERT(!(success && !error.empty()));
  // An error text counts as failure whatever the success flag says.
  if (!error.empty() || !success) {
    streamRecord(kGXLogWarning, __PRETTY_FUNCTION__, "Send failure", [&](GX::Log::JSON::object_ostream& r) {
      r.write("identifier", identifier, "success", success, "error", error, "type", type);
    });
    withClients([message, error](GXLocationStreamingConnectionManagerClientProtocol& c) {
      c.failedToSendMessage(message, error, false);
    });
    return;
  }
  streamRecord(kGXLogStatus, __PRETTY_FUNCTION__, "Send success",
               [&](GX::Log::JSON::object_ostream& r) { r.write("identifier", identifier, "type", type); });
  withClients([message](GXLocationStreamingConnectionManagerClientProtocol& c) { c.successfullySentMessage(message); });
}

void GXLocationStreamingConnectionManager::onReceived(const std::vector<uint8_t>& bytes, bool fromDefaultPairedDevice) {
  silo_->assertInside();
  // Tested before decoding, so bytes from another device are neither parsed nor logged.
  if (!running_ || !fromDefaultPairedDevice) return;
  std::string type, why;
  plat::ValueRef payload;
  if (!GXLocationStreamingMessage::decodeEnvelope(bytes.data(), bytes.size(), type, payload, why)) {
    GXLOG_ERROR("Malformed message, %zu bytes, %s\n", bytes.size(), why.c_str());
    return;
  }
  if (type.empty()) {
    streamRecord(kGXLogError, __PRETTY_FUNCTION__, "Missing message type",
                 [&](GX::Log::JSON::object_ostream& r) { r.write("message", payload); });
    return;
  }
  streamRecord(kGXLogStatus, __PRETTY_FUNCTION__, "Got message",
               [&](GX::Log::JSON::object_ostream& r) { r.write("type", type); });
  withClients([type, payload](GXLocationStreamingConnectionManagerClientProtocol& c) {
    c.receivedMessageOfType(type, payload);
  });
}
