/*
 * Keeps the start and stop times of apps' location use in step between a paired watch and its
 * companion, and lets the watch ask the companion to prompt for authorization. The watch sends
 * single usage updates, prompt requests and full dumps; the companion asks for dumps and merges
 * what arrives into the client manager's records as remote use. An outgoing message gets a stored
 * sequence number, waits under the link's identifier for its delivery result, and on failure is
 * retried at once or from a timed error queue. An incoming one is decoded, checked against the
 * highest number seen, then dispatched by type and role. The pairing ID and both sequence counters
 * live in the daemon cache, and link, registry and timer events are handled in the silo.
 */
#include "geofixd/Daemon/Core/GXClientManagerUsageSyncManager.h"

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Core/GXClientAuthSync.h"
#include "geofixd/Daemon/Core/GXClientManager.h"
#include "geofixd/Daemon/Core/GXClientRecords.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Intersilo/GXTimer.h"
#include "geofixd/Daemon/Providers/Location/GXBundleLocationProvider.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/paireddevice/Registry.h"

using Name = GXClientManager_Type::Name;
using Device = plat::paireddevice::MessagingLink::Device;

namespace {

constexpr const char* kCategory = "Generic";
constexpr const char* kClientKey = "kGXUsageSyncClientKey";
constexpr const char* kUsageKey = "kGXUsageSyncUsageKey";
constexpr const char* kStatusKey = "kGXUsageSyncAuthorizationStatusKey";
constexpr const char* kForceKey = "kGXUsageSyncForcePromptKey";
// These two names serve both as keys in the local client records and as keys in the usage
// dictionary that is sent. The receiving side keeps the same facts under names beginning with
// "Remote", so a client's own use and its use on the watch do not overwrite each other.
constexpr const char* kStarted = "LocationTimeStarted";
constexpr const char* kStopped = "LocationTimeStopped";

plat::ValueRef options(const char* queueOne, bool nonWaking = false) {
  plat::ValueRef o = plat::Value::dictionary({{"EncryptPayload", plat::Value::boolean(true)},
                                              {"ForceLocalDelivery", plat::Value::boolean(true)}});
  // A usage change is no reason to wake the companion; it is read when it wakes.
  if (nonWaking) o->setEntry("NonWaking", plat::Value::boolean(true));
  // Left out when null, as for prompts, so that each prompt request stands by itself. Usage
  // updates and resync messages pass an identifier.
  if (queueOne) o->setEntry(plat::paireddevice::kOptionQueueOneIdentifier, plat::Value::string(queueOne));
  return o;
}

// Names only the kind of a value, never its content, so log lines can describe a malformed payload
// without printing what was in it. A null reference is allowed and gives "(none)".
std::string text(const plat::ValueRef& v) { return v ? plat::kindName(v->kind()) : std::string("(none)"); }

}  // namespace

// Passes the link's callbacks on to the manager. The manager owns this object and takes it off the
// link in its destructor, which is why a plain pointer back is held here.
class GXClientManagerUsageSyncManager::LinkDelegate : public plat::paireddevice::MessagingLink::Delegate {
 public:
  explicit LinkDelegate(GXClientManagerUsageSyncManager* m) : manager_(m) {}
  void received(const std::vector<uint8_t>& bytes, bool fromDefaultPairedDevice) override {
    // Another paired device could mark apps as using location, or push the
    // sequence number so high that the real peer's messages look old.
    if (!fromDefaultPairedDevice) {
      GXLOG_ERROR("USESYNC: Dropping a message of %zu bytes not from the default paired device\n", bytes.size());
      return;
    }
    manager_->receive(bytes);
  }
  void deliveryResult(const std::string& id, bool success, const std::string& error, int code) override {
    manager_->deliveryResult(id, success, error, code);
  }
  void nearbyChanged(const std::vector<Device>& devices) override { manager_->nearbyDevicesChanged(devices); }

 private:
  GXClientManagerUsageSyncManager* manager_;
};

// The order matters: delegate and observer first, then the stored pairing is reconciled with the
// current one, then the timer is made, and the first sync comes last because sendMessage drops
// everything until fPairedDeviceID is set.
GXClientManagerUsageSyncManager::GXClientManagerUsageSyncManager(
    GXClientManager& manager, std::shared_ptr<GXSilo> silo, Role role,
    std::shared_ptr<plat::paireddevice::MessagingLink::End> link, plat::paireddevice::Registry* registry)
    : fManager(manager), fSilo(std::move(silo)), fRole(role), fLink(std::move(link)), fRegistry(registry) {
  fLinkDelegate = std::make_shared<LinkDelegate>(this);
  if (fLink) {
    // The link is given the silo as the place to run its callbacks, so they do not run beside
    // other work of this class. The function captures the silo itself, not this object.
    fLink->setDelegate(kGXUsageSyncChannel, fLinkDelegate,
                       [silo = fSilo](std::function<void()> f) { silo->async(std::move(f)); });
  }
  // Listening before the pairing is read: a pairing or unpairing announced
  // in between is heard (after this constructor, in the silo; each handler
  // reads the registry again, so hearing one already seen does no harm).
  if (fRegistry) {
    // The block runs later in the silo, when this object may be gone, so it holds a weak reference
    // and looks it up only when it runs.
    fRegistryObserver = fRegistry->addObserver([weak = fWeak.weak(), silo = fSilo](bool paired) {
      silo->async([weak, paired] {
        auto* self = weak.get();
        if (!self) return;
        if (paired) self->handlePair();
        else self->handleUnpair();
      });
    });
  }
  std::string stored;
  const bool hasStored = GXDaemonCache::instance()->get(kPairedDeviceIDKey, stored, -1);
  GXLOG(kCategory, kGXLogStatus, "USESYNC: Found UUID %s on disk\n", hasStored ? stored.c_str() : "(null)");
  std::optional<std::string> current = fRegistry ? fRegistry->pairingID() : std::nullopt;
  GXLOG(kCategory, kGXLogStatus, "USESYNC: Our pair is currently %s\n", current ? current->c_str() : "(null)");
  if (std::optional<plat::paireddevice::PairedDevice> device = fRegistry ? fRegistry->activeDevice() : std::nullopt;
      device && !device->serialNumber.empty())
    GXLOG(kCategory, kGXLogStatus, "USESYNC: Paired device serial number %s\n", device->serialNumber.c_str());
  // With A stored and A current, neither handler runs. With A stored and B current, both run; with
  // A stored and nothing current, only the unpairing; with nothing stored and B current, only the
  // pairing. Unpairing has to come first, since it removes the stored ID that pairing then writes.
  if (hasStored && (!current || *current != stored)) handleUnpair();
  if (current && (!hasStored || *current != stored)) handlePair();
  // Needed when the stored and current IDs agree: neither handler ran, so nothing else has set the
  // member yet.
  fPairedDeviceID = current;
  fRetryTimer = fSilo->newTimer();
  fRetryTimer->setHandler([weak = fWeak.weak()] {
    if (auto* self = weak.get()) self->drainErrorQueue();
  });
  // The companion asks for a dump only if the default paired device is near. Otherwise it leaves
  // fNeedFullResync set, and nearbyDevicesChanged asks once the device comes near. The watch does
  // not wait for a request and sends its data at once.
  if (fRole == Role::Companion) {
    bool near = false;
    if (fLink)
      for (const Device& d : fLink->devices()) near = near || (d.isDefaultPairedDevice && d.isNearby);
    if (near) {
      requestFullResync();
      fNeedFullResync = false;
    } else {
      fNeedFullResync = true;
    }
  } else {
    sendAllUsageSyncData();
  }
}

GXClientManagerUsageSyncManager::~GXClientManagerUsageSyncManager() {
  // Goes first, so that blocks already queued in the silo and a timer handler still to run find a
  // null pointer and do nothing.
  fWeak.invalidate();
  if (fLink) fLink->removeDelegate(kGXUsageSyncChannel);
  if (fRegistry && fRegistryObserver) fRegistry->removeObserver(fRegistryObserver);
  if (fRetryTimer) fRetryTimer->invalidate();
}

double GXClientManagerUsageSyncManager::retryFireTime() const { return fRetryTimer->nextFireTime(); }

int64_t GXClientManagerUsageSyncManager::highestReceivedSequenceNumber() const {
  // Starts at -1 so that with nothing stored a first message numbered 0 still counts as new.
  int64_t n = -1;
  GXDaemonCache::instance()->get(kHighestReceivedKey, n, -1);
  return n;
}

void GXClientManagerUsageSyncManager::setHighestReceivedSequenceNumber(int64_t n) {
  GXDaemonCache* cache = GXDaemonCache::instance();
  cache->set(kHighestReceivedKey, n);
  cache->store();
}

// ---- sending ----

void GXClientManagerUsageSyncManager::send(const std::string& type, plat::ValueRef payload, plat::ValueRef o) {
  sendMessage(GXClientManagerUsageSyncMessage(type, std::move(payload), std::move(o)));
}

// Every outgoing message passes here, retries included, so a retry gets a fresh sequence number;
// under its old one the peer would ignore it if later messages had already arrived. With no
// pairing the message is dropped for good, not queued.
void GXClientManagerUsageSyncManager::sendMessage(const GXClientManagerUsageSyncMessage& message) {
  if (!fPairedDeviceID) {
    GXLOG(kCategory, kGXLogStatus, "USESYNC: Dropping a message of type %s because we aren't paired\n",
          message.messageType.c_str());
    return;
  }
  GXDaemonCache* cache = GXDaemonCache::instance();
  int64_t sequence = 0;
  cache->get(kNextSequenceKey, sequence, -1);
  // The counter is advanced and stored before the send, so a number is not used twice even if the
  // send fails. With 7 stored, this message carries 7 and 8 is kept for the next. A failed send
  // leaves a gap, which the receiver accepts because it only asks for a larger number.
  cache->set(kNextSequenceKey, sequence + 1);
  cache->store();
  std::string identifier, error;
  const bool sent = fLink && fLink->send(kGXUsageSyncChannel, message.encodeEnvelope(sequence), message.priority,
                                         message.tesselOptions, identifier, error);
  // An error text counts as failure even if the link returned true. The return value also becomes
  // the recoverable flag: true with an error may be retried as it is, while false marks the
  // message unrecoverable, which costs a prompt request its retry.
  if (!error.empty() || !sent) {
    messageFailedToSend(message, error.empty() ? "not sent" : error, 0, sent);
  } else if (!identifier.empty()) {
    // The whole message is kept, not just its type, because a failure reported later through
    // deliveryResult needs the payload to recover.
    fWaiting[identifier] = message;
  } else {
    GXLOG_ERROR("USESYNC: Didn't get an identifier for message of type %s\n", message.messageType.c_str());
  }
}

// Watch only. The key is the local one and is mapped here for the peer, so callers must not map it
// beforehand. Null usage, which usageSyncDataForClient returns for a client without a record, is
// refused; an empty dictionary is sent.
void GXClientManagerUsageSyncManager::clientDidChangeUsageData(const std::string& key, const plat::ValueRef& usage) {
  if (fRole != Role::Watch) {
    GXLOG_ERROR("USESYNC: Attempting to send usage data from bad device.\n");
    return;
  }
  if (!usage) {
    GXLOG_ERROR("USESYNC: Got empty usage dictionary for client %s\n", key.c_str());
    return;
  }
  const std::string mapped = GXClientAuthSync::mapKeyInverse(key);
  if (mapped != key) GXLOG(kCategory, kGXLogStatus, "USESYNC: Mapped client, %s, to client, %s\n", key.c_str(), mapped.c_str());
  // The identifier holds the client's key, such as "usage-com.example.app", so updates for
  // different clients do not share one.
  send(kGXUsageSyncMessageUsageUpdateKey,
       plat::Value::dictionary({{kClientKey, plat::Value::string(mapped)}, {kUsageKey, usage}}),
       options(("usage-" + mapped).c_str(), /*nonWaking=*/true));
  GXLOG(kCategory, kGXLogStatus, "USESYNC: Enqueued usage update message for client, %s, data, %s\n", mapped.c_str(),
        text(usage).c_str());
}

void GXClientManagerUsageSyncManager::promptForClient(const std::string& key, uint32_t status, bool forcePrompt) {
  if (fRole != Role::Watch) {
    GXLOG_ERROR("USESYNC: Attempting to send prompt request from bad device.\n");
    return;
  }
  const std::string mapped = GXClientAuthSync::mapKeyInverse(key);
  send(kGXUsageSyncMessagePromptKey,
       plat::Value::dictionary({{kClientKey, plat::Value::string(mapped)},
                                {kStatusKey, plat::Value::int64(status)},
                                {kForceKey, plat::Value::boolean(forcePrompt)}}),
       options(nullptr));
  GXLOG(kCategory, kGXLogStatus, "USESYNC: Requested prompt for client, %s, authorization status, %d\n",
        mapped.c_str(), static_cast<int>(status));
}

void GXClientManagerUsageSyncManager::sendAllUsageSyncData() {
  if (fRole != Role::Watch) return;
  std::vector<std::string> keys;
  {
    // The mutex is held only while the keys are copied; usageSyncDataForClient takes it again for
    // each client. A record removed in between gives null there and is skipped below, as is a
    // client with neither a start nor a stop time.
    GXMutexGuard guard(fManager.mutex());
    fManager.fRecords->forEachEntry([&](const std::string& key, GXNameValuePair&) { keys.push_back(key); });
  }
  plat::ValueRef all = plat::Value::dictionary();
  for (const std::string& key : keys) {
    plat::ValueRef usage = usageSyncDataForClient(key);
    if (usage && usage->size() > 0) all->setEntry(GXClientAuthSync::mapKeyInverse(key), usage);
  }
  // Sent even when no client has usage; the companion then has no entries to merge.
  send(kGXUsageSyncMessageResyncResponseKey, all, options("kGXUsageSyncResyncResponseQueueIdentifierKey"));
  GXLOG(kCategory, kGXLogStatus, "USESYNC: Enqueued all usage data.\n");
}

void GXClientManagerUsageSyncManager::requestFullResync() {
  if (fRole != Role::Companion) GXLOG_ERROR("USESYNC: Cannot request initial data on this device.\n");
  // Has no payload: the type alone is the request, and the watch answers it through
  // sendAllUsageSyncData.
  send(kGXUsageSyncMessageResyncRequestKey, nullptr, options("kGXUsageSyncResyncRequestQueueIdentifierKey"));
  GXLOG(kCategory, kGXLogStatus, "USESYNC: Full resync requested\n");
}

// ---- delivery and errors ----

void GXClientManagerUsageSyncManager::deliveryResult(const std::string& identifier, bool success,
                                                     const std::string& error, int code) {
  // The entry leaves fWaiting whatever the result, since a retry is sent under a new identifier.
  // It is copied out first because erasing destroys it.
  auto it = fWaiting.find(identifier);
  std::optional<GXClientManagerUsageSyncMessage> message;
  if (it != fWaiting.end()) {
    message = it->second;
    fWaiting.erase(it);
  }
  if (success && error.empty()) {
    GXLOG(kCategory, kGXLogStatus, "USESYNC: identifier, %s, sent\n", identifier.c_str());
    GXLOG(kCategory, kGXLogStatus, "USESYNC: Message sent, identifier, %s\n", identifier.c_str());
    return;
  }
  GXLOG(kCategory, kGXLogWarning, "USESYNC: identifier, %s, succeeded, %d, error, %s\n", identifier.c_str(), success,
        error.c_str());
  if (identifier.empty()) {
    GXLOG_ERROR("USESYNC: Unknown message failed with error %s\n", error.c_str());
  } else if (!message) {
    // fWaiting is held in memory only and is emptied on unpairing, so a result for a message sent
    // before a restart or an unpairing matches nothing. Such a message is not retried.
    GXLOG(kCategory, kGXLogStatus, "USESYNC: Message from past life failed, identifier, %s, error, %s\n",
          identifier.c_str(), error.c_str());
  } else {
    messageFailedToSend(*message, error, code, true);
  }
}

void GXClientManagerUsageSyncManager::messageFailedToSend(const GXClientManagerUsageSyncMessage& message,
                                                          const std::string& error, int code, bool recoverable) {
  // A replaced message needs no recovery, because another has taken its place in the link's queue.
  if (code == plat::paireddevice::kErrorReplaced) {
    GXLOG(kCategory, kGXLogStatus, "USESYNC: Message was replaced\n");
    return;
  }
  MessageError e{message, error, recoverable};
  // A timeout is retried straight away, without the error queue. Other failures wait for the
  // timer, unrecoverable ones too: handleMessageError decides by type what can still be done for
  // them.
  if (code == plat::paireddevice::kErrorTimedOut && recoverable) {
    GXLOG(kCategory, kGXLogStatus, "USESYNC: Message timed out.  Retrying\n");
    handleMessageError(e);
    return;
  }
  // Only the first failure of a batch arms the timer; later ones join without moving it. Failures
  // at minute 0 and minute 4 are both retried at minute 5.
  if (!fRetryTimerSet) {
    GXLOG(kCategory, kGXLogStatus, "USESYNC: Setting 5 minute error retry timer\n");
    fRetryTimer->setNextFireAfterDelay(kRetryDelay);
    fRetryTimerSet = true;
  }
  GXLOG(kCategory, kGXLogStatus, "USESYNC: Added a message of type %s to the error queue\n",
        message.messageType.c_str());
  fErrorQueue.push_back(std::move(e));
}

void GXClientManagerUsageSyncManager::drainErrorQueue() {
  GXLOG(kCategory, kGXLogStatus, "USESYNC: Draining the error queue, count, %lu\n",
        static_cast<unsigned long>(fErrorQueue.size()));
  std::vector<MessageError> taken;
  // The queue is emptied and the timer state cleared before any retry, because a retry can fail at
  // once inside sendMessage and push onto fErrorQueue. That new entry then goes into a fresh batch
  // and arms the timer again, and does not disturb the loop below.
  taken.swap(fErrorQueue);
  fRetryTimer->setNextFireTime(GXTimer::kNever);
  fRetryTimerSet = false;
  for (const MessageError& e : taken) handleMessageError(e);
  GXLOG(kCategory, kGXLogStatus, "USESYNC: Error queue drained\n");
}

// Usage and resync messages are not resent as they were but built anew from the present records,
// so even an unrecoverable one can be made good. A prompt request has no state to rebuild it from
// and is resent unchanged, if it is recoverable.
void GXClientManagerUsageSyncManager::handleMessageError(const MessageError& e) {
  GXLOG(kCategory, kGXLogWarning, "USESYNC: Messaging error %s, attempting to recover\n", e.error.c_str());
  const GXClientManagerUsageSyncMessage& m = e.message;
  if (m.isMessageOfType(kGXUsageSyncMessageUsageUpdateKey)) {
    plat::ValueRef k = m.dataPayload ? m.dataPayload->entry(kClientKey) : nullptr;
    if (!k || !k->is(plat::Kind::String)) return;
    // The payload holds the key as mapped for the peer. It is mapped back here because the record
    // lookup and clientDidChangeUsageData both expect the local key.
    const std::string key = GXClientAuthSync::mapKeyForward(k->str());
    clientDidChangeUsageData(key, usageSyncDataForClient(key));  // the usage as it is now
  } else if (m.isMessageOfType(kGXUsageSyncMessagePromptKey)) {
    if (e.recoverable) sendMessage(m);
    else GXLOG_ERROR("USESYNC: Had to drop a prompt request, unrecoverable error, %s\n", e.error.c_str());
  } else if (m.isMessageOfType(kGXUsageSyncMessageResyncResponseKey)) {
    sendAllUsageSyncData();
  } else if (m.isMessageOfType(kGXUsageSyncMessageResyncRequestKey)) {
    requestFullResync();
  } else {
    GXLOG_ERROR("USESYNC: Unrecognized type message (%s) failed to send.  Cannot recover.\n", m.messageType.c_str());
  }
}

// ---- receiving ----

void GXClientManagerUsageSyncManager::receive(const std::vector<uint8_t>& envelope) {
  std::string type, why;
  int64_t sequence = -1;
  plat::ValueRef payload;
  if (!GXClientManagerUsageSyncMessage::decodeEnvelope(envelope.data(), envelope.size(), type, sequence, payload,
                                                       why)) {
    GXLOG_ERROR("USESYNC: Invalid message from the messaging service (%zu bytes): %s\n", envelope.size(), why.c_str());
    return;
  }
  // Numbers must rise but may skip: with 41 as the highest seen, 40 and 41 are ignored, while 42
  // and 50 are accepted.
  if (sequence <= highestReceivedSequenceNumber()) {
    GXLOG(kCategory, kGXLogStatus, "USESYNC: Sequence number is old.  Ignoring message.\n");
    return;
  }
  // The count of clients known only from the watch is raised as they are
  // added but never lowered: records removed or authorized since (a reset, a
  // client forgotten) are found by counting again, once a message while at
  // the bound, or new watch-only apps would be refused until a restart.
  if (fPeerOnlyClients && *fPeerOnlyClients >= kMaxPeerOnlyClients) fPeerOnlyClients.reset();
  const bool companion = fRole == Role::Companion;
  if (type == kGXUsageSyncMessageUsageUpdateKey) {
    GXLOG(kCategory, kGXLogStatus, "USESYNC: Got usage update\n");
    if (companion) handleUsageUpdate(payload);
    else GXLOG_ERROR("USESYNC: Got unexpected message for this device\n");
  } else if (type == kGXUsageSyncMessageResyncResponseKey) {
    GXLOG(kCategory, kGXLogStatus, "USESYNC: Got full resync data\n");
    if (!companion) {
      GXLOG_ERROR("USESYNC: Got unexpected message for this device\n");
    } else if (payload) {
      // Each entry is wrapped as a single usage update, so it goes through the same checks, and a
      // bad entry is logged and skipped without stopping the rest. A client missing from the dump
      // keeps the remote state it had.
      for (const auto& [key, usage] : payload->entries())
        handleUsageUpdate(plat::Value::dictionary({{kClientKey, plat::Value::string(key)}, {kUsageKey, usage}}));
    }
  } else if (type == kGXUsageSyncMessagePromptKey) {
    GXLOG(kCategory, kGXLogStatus, "USESYNC: Got prompt request\n");
    plat::ValueRef k = payload ? payload->entry(kClientKey) : nullptr;
    plat::ValueRef s = payload ? payload->entry(kStatusKey) : nullptr;
    plat::ValueRef f = payload ? payload->entry(kForceKey) : nullptr;
    // Read as a signed 64-bit number so the range can be checked before the cast: -1 and
    // 4294967296 are refused, not wrapped into some other status. The force flag is optional, and
    // a missing or non-boolean one means false.
    int64_t status = 0;
    if (!companion) {
      GXLOG_ERROR("USESYNC: Got unexpected message for this device\n");
    } else if (k && k->is(plat::Kind::String) && s && s->numberAs(status) && status >= 0 && status <= UINT32_MAX) {
      requestAuthorizationForRemoteClientWithKey(k->str(), static_cast<uint32_t>(status),
                                                 f && f->is(plat::Kind::Boolean) && f->boolValue());
    } else {
      GXLOG_ERROR("USESYNC: Didn't get an expected parameter, client key, %s, authorization status, %s\n",
                  text(k).c_str(), text(s).c_str());
    }
  } else if (type == kGXUsageSyncMessageResyncRequestKey) {
    GXLOG(kCategory, kGXLogStatus, "USESYNC: Got request for full resync of data\n");
    if (!companion) sendAllUsageSyncData();
    else GXLOG_ERROR("USESYNC: Got unexpected message for this device\n");
  } else {
    GXLOG_ERROR("USESYNC: Unrecognized message, type, %s, payload, %s\n", type.c_str(), text(payload).c_str());
  }
  // Recorded after the handling, and also for messages that were unexpected or unrecognized, so
  // those are not looked at again. If the process ends during the handling, the number is not yet
  // raised and the same message would still be accepted.
  setHighestReceivedSequenceNumber(sequence);
}

void GXClientManagerUsageSyncManager::handleUsageUpdate(const plat::ValueRef& payload) {
  plat::ValueRef k = payload ? payload->entry(kClientKey) : nullptr;
  plat::ValueRef usage = payload ? payload->entry(kUsageKey) : nullptr;
  if (!k || !k->is(plat::Kind::String) || !usage || !usage->is(plat::Kind::Dictionary)) {
    GXLOG_ERROR("USESYNC: Didn't get an expected parameter, client key, %s, usage data, %s\n", text(k).c_str(),
                text(usage).c_str());
    return;
  }
  updateRemoteClientUsage(k->str(), usage);
  // fDirty tells nearbyDevicesChanged that there may be remote use to clear. A stop does not lower
  // it, since another client may still be active on the watch.
  if (locationIsActiveInRemoteUsageDictionary(usage)) fDirty = true;
}

void GXClientManagerUsageSyncManager::nearbyDevicesChanged(const std::vector<Device>& devices) {
  if (fRole != Role::Companion) return;
  bool near = false;
  for (const Device& d : devices) near = near || (d.isDefaultPairedDevice && d.isNearby);
  GXLOG(kCategory, kGXLogStatus, "USESYNC: Paired device is now %s\n", near ? "nearby" : "distant");
  if (near) {
    // The flag keeps repeated announcements of a nearby device from each asking for a full dump.
    if (fNeedFullResync) {
      requestFullResync();
      fNeedFullResync = false;
    }
  } else if (fDirty) {
    // The watch can no longer report a stop, so its clients would stay marked as using location.
    // They are cleared now, and a full resync is owed when it returns. If no start has come in
    // since the last clearing, neither is needed.
    GXLOG(kCategory, kGXLogStatus, "USESYNC: paired device is no longer nearby.  Removing usage.\n");
    clearAllClientsRemoteLocation();
    fDirty = false;
    fNeedFullResync = true;
  }
}

void GXClientManagerUsageSyncManager::handlePair() {
  GXLOG(kCategory, kGXLogStatus, "USESYNC: Looks like we paired\n");
  fPairedDeviceID = fRegistry ? fRegistry->pairingID() : std::nullopt;
  if (!fPairedDeviceID) {
    GXLOG_ERROR("USESYNC: We paired, but we don't have a pairing id?\n");
    return;
  }
  // The new peer numbers its messages with its own counter. If 500 were kept from the last one, a
  // peer starting at 0 would be ignored until it passed 500.
  setHighestReceivedSequenceNumber(-1);
  GXDaemonCache* cache = GXDaemonCache::instance();
  cache->set(kPairedDeviceIDKey, *fPairedDeviceID);
  cache->store();
}

void GXClientManagerUsageSyncManager::handleUnpair() {
  GXLOG(kCategory, kGXLogStatus, "USESYNC: Looks like we unpaired\n");
  // Reset before the rest, so anything sent from here on is dropped by sendMessage.
  fPairedDeviceID.reset();
  setHighestReceivedSequenceNumber(-1);
  clearAllClientsRemoteLocation();
  fErrorQueue.clear();
  // Null when the constructor calls this, because the timer is made after the stored pairing is
  // checked.
  if (fRetryTimer) fRetryTimer->setNextFireTime(GXTimer::kNever);
  fRetryTimerSet = false;
  fWaiting.clear();
  GXDaemonCache* cache = GXDaemonCache::instance();
  cache->remove(kPairedDeviceIDKey, -1);
  cache->store();
}

// ---- the client manager's side ----

plat::ValueRef GXClientManagerUsageSyncManager::usageSyncDataForClient(const std::string& key) {
  // Null means there is no record for the key; an empty dictionary means the record has neither
  // time.
  GXMutexGuard guard(fManager.mutex());
  GXNameValuePair entry;
  if (!fManager.fRecords->readEntry(key, entry)) {
    GXLOG_ERROR("USESYNC: Couldn't get nvp for client %s\n", key.c_str());
    return nullptr;
  }
  plat::ValueRef usage = plat::Value::dictionary();
  double t = 0;
  if (entry.get(kStarted, t, -1)) usage->setEntry(kStarted, plat::Value::float64(t));
  if (entry.get(kStopped, t, -1)) usage->setEntry(kStopped, plat::Value::float64(t));
  return usage;
}

void GXClientManagerUsageSyncManager::updateRemoteClientUsage(const std::string& key, const plat::ValueRef& usage) {
  GXMutexGuard guard(fManager.mutex());
  GXLOG(kCategory, kGXLogStatus, "USESYNC: Merging remote location usage for client %s\n", key.c_str());
  double start = 0, stop = 0;
  plat::ValueRef s = usage->entry(kStarted), e = usage->entry(kStopped);
  const bool hasStart = s && s->numberAs(start), hasStop = e && e->numberAs(stop);
  // Exactly one of the two must be a number: a start of 100 marks the client active since 100, a
  // stop of 160 marks it inactive since 160. Both or neither would not say which state holds, so
  // the record is left alone.
  if (hasStart == hasStop) {
    GXLOG_ERROR("USESYNC: Expected a start time xor a stop time.  Start time, %s, stop time, %s\n", text(s).c_str(),
                text(e).c_str());
    return;
  }
  // A key the store does not know gets a record of its own (a watch-only app);
  // bounded, or one resync full of invented keys would grow the store for good.
  GXNameValuePair entry;
  const bool known = fManager.fRecords->readEntry(key, entry);
  if (!known) {
    // Counted by walking the store only when no count is held; after that it is kept up by the
    // increment below.
    if (!fPeerOnlyClients) {
      size_t count = 0;
      fManager.fRecords->forEachEntry([&](const std::string&, GXNameValuePair& e) {
        std::vector<std::string> names;
        if (!e.getKeys(names) || names.empty()) return;
        // One key other than these two means the client is known for another reason as well, so
        // its record is not counted.
        for (const std::string& n : names)
          if (n != "RemoteLocationTimeStarted" && n != "RemoteLocationTimeStopped") return;
        ++count;
      });
      fPeerOnlyClients = count;
    }
    // The bound applies only to keys without a record, so clients already known go on being
    // updated when it is reached.
    if (*fPeerOnlyClients >= kMaxPeerOnlyClients) {
      GXLOG_ERROR("USESYNC: Too many clients known only from the paired device, ignoring client %s\n", key.c_str());
      return;
    }
  }
  Name name;
  Name::fromClientKey(key, name);
  fManager.setClientServiceActiveAtTime(name, kGXClientServiceTypeRemote, hasStart, true, hasStart ? start : stop);
  // The record is read again, since only one that now exists may raise the count. The count is set
  // here because the branch for unknown keys filled it.
  if (!known && fManager.fRecords->readEntry(key, entry)) ++*fPeerOnlyClients;
  GXLOG(kCategory, kGXLogStatus, hasStart ? "USESYNC: Starting remote location service for client, %s, start time, %f\n"
                                          : "USESYNC: Stopping remote location service for client, %s, start time, %f\n",
        key.c_str(), hasStart ? start : stop);
}

// Looks only at which entries are present, not at their values. A start alone is active; a stop
// alone, neither or both give false.
bool GXClientManagerUsageSyncManager::locationIsActiveInRemoteUsageDictionary(const plat::ValueRef& usage) {
  const bool start = usage && usage->entry(kStarted), stop = usage && usage->entry(kStopped);
  if (start && stop) {
    GXLOG_ERROR("USESYNC: Didn't expect a start and stop time in usage dictionary, %s\n", text(usage).c_str());
    return false;
  }
  return start;
}

void GXClientManagerUsageSyncManager::clearAllClientsRemoteLocation() {
  GXMutexGuard guard(fManager.mutex());
  std::vector<std::string> keys;
  // The keys are copied first because setting a client's state can add to the store, which must
  // not change while it is being walked.
  fManager.fRecords->forEachEntry([&](const std::string& key, GXNameValuePair&) { keys.push_back(key); });
  // Read once, so all clients get the same stop time.
  const double now = GXCommonGetCurrentReferenceTime();
  for (const std::string& key : keys) {
    Name name;
    Name::fromClientKey(key, name);
    fManager.setClientServiceActiveAtTime(name, kGXClientServiceTypeRemote, false, false, now);
  }
}

void GXClientManagerUsageSyncManager::requestAuthorizationForRemoteClientWithKey(const std::string& key,
                                                                                 uint32_t status, bool forcePrompt) {
  GXLOG(kCategory, kGXLogStatus, "PROMPTSYNC: Prompting for client, %s, authorization, %d\n", key.c_str(),
        static_cast<int>(status));
  // One provider per key: while one is held, further requests for that client are ignored, even
  // with another status, until releasePromptProvider drops it.
  if (fRemoteAuthorizationProviders.count(key)) return;
  Name name;
  Name::fromClientKey(key, name);
  auto provider = std::make_unique<GXBundleLocationProvider>(key.c_str(), fSilo, name.bundleId, name.bundlePath);
  provider->setProxyForRemoteClient(true);
  if (forcePrompt) provider->setShowLocationPrompt(true);
  provider->requestAuthorization(static_cast<int32_t>(status));
  // Kept in the map so that the provider outlives this call and can wait for the answer.
  fRemoteAuthorizationProviders[key] = std::move(provider);
}

bool GXClientManagerUsageSyncManager::releasePromptProvider(const std::string& key) {
  auto it = fRemoteAuthorizationProviders.find(key);
  if (it == fRemoteAuthorizationProviders.end()) return false;
  GXLOG(kCategory, kGXLogStatus, "PROMPTSYNC: Releasing prompt provider for client, %s\n", key.c_str());
  // Destroyed later, but inside the silo: the caller may be working for the
  // session the provider's connection feeds.
  std::shared_ptr<GXBundleLocationProvider> provider = std::move(it->second);
  // The key is free at once, so a new prompt for this client can start while the old provider
  // still waits to be destroyed.
  fRemoteAuthorizationProviders.erase(it);
  fSilo->async([provider]() mutable { provider.reset(); });
  return true;
}
