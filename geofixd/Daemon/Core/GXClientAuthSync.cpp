/*
 * Keeps client authorizations on a watch in step with its companion through a sync store. On the
 * companion, changes go to the store with a context holding key and retry count, and the store's
 * delivery reports come back through the delegate to drop the key from a queue or arm the retry
 * timer. Starting a full sync empties that queue, and the records are then gathered from the
 * client manager when the store asks for them. On the watch, the delegate passes received records
 * on to be applied to the client manager. The role checks keep the two directions apart.
 */
#include "geofixd/Daemon/Core/GXClientAuthSync.h"

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Core/GXAuthSerializer.h"
#include "geofixd/Daemon/Core/GXClientAuthorizations.h"
#include "geofixd/Daemon/Core/GXClientManager.h"
#include "geofixd/Daemon/Core/GXClientRecords.h"
#include "geofixd/Daemon/Core/GXClientServiceUsage.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Intersilo/GXTimer.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCommonSystemSettings.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/plist/Plist.h"

using Name = GXClientManager_Type::Name;

namespace {

constexpr const char* kCategory = "Generic";

// The store hands this dictionary back with its delivery report. The count identifies which send
// of the key the report belongs to.
plat::ValueRef context(const std::string& key, int64_t count) {
  return plat::Value::dictionary({{GXClientAuthSync::kContextClientKey, plat::Value::string(key)},
                                  {GXClientAuthSync::kContextRetryCount, plat::Value::int64(count)}});
}

// Returns false for a null context, a non-dictionary, or a missing or mistyped entry. The key is
// assigned only on success, so a caller that ignores the result still sees its own initial key.
bool readContext(const plat::ValueRef& c, std::string& key, int64_t& count) {
  if (!c || !c->is(plat::Kind::Dictionary)) return false;
  plat::ValueRef k = c->entry(GXClientAuthSync::kContextClientKey);
  plat::ValueRef n = c->entry(GXClientAuthSync::kContextRetryCount);
  if (!k || !k->is(plat::Kind::String) || !n || !n->numberAs(count)) return false;
  key = k->str();
  return true;
}

struct KeyMaps {
  std::map<std::string, std::string> forward, inverse;
};

// Built on the first call and kept until the process ends, so a later change to the file has no
// effect. The maps are allocated and never freed, which keeps the reference valid even during
// static destruction. If the file yields no dictionary, both maps stay empty and keys map to
// themselves.
const KeyMaps& keyMaps() {
  static const KeyMaps& maps = *new KeyMaps([] {
    KeyMaps m;
    plat::ValueRef map = plat::plist::readFile(GXDaemonCache::getFrameworkSupportDirectory() + "/authmap.plist");
    if (map && map->is(plat::Kind::Dictionary)) {
      for (const auto& [from, to] : map->entries()) {
        if (!to || !to->is(plat::Kind::String)) continue;
        m.forward[from] = to->str();
        // If two keys map to the same value, the one visited last wins in the inverse map, so the
        // inverse does not always undo the forward mapping.
        m.inverse[to->str()] = from;
      }
    }
    return m;
  }());
  return maps;
}

}  // namespace

// The store's delegate: each call logs and goes on to the sync.
class GXClientAuthSync::Delegate : public GXFullSyncStoreManagerDelegate {
 public:
  explicit Delegate(GXClientAuthSync& sync) : sync_(sync) {}
  void handlePairingNotification() override {
    GXLOG(kCategory, kGXLogStatus, "AUTHSYNC: Watch paired\n");
    // Set before the full sync is started, so that didCompleteFullAuthSync finds it and confirms
    // the pairing.
    sync_.fConfirmActionOnPairingNotification = true;
    sync_.startAuthFullSync();
  }
  void handleUnpairingNotification() override {
    GXLOG(kCategory, kGXLogStatus, "AUTHSYNC: Watch unpaired\n");
    // A full sync that finishes after the unpairing must not confirm a pairing that is gone.
    sync_.fConfirmActionOnPairingNotification = false;
  }
  void handleFullSyncRequest() override {
    GXLOG(kCategory, kGXLogStatus, "AUTHSYNC: Watch needs a full sync\n");
    sync_.startAuthFullSync();
  }
  void shouldSendResetNotification() override {
    GXLOG(kCategory, kGXLogStatus, "AUTHSYNC: request to resend RESET notification\n");
    sync_.fResetNotificationCount += 1;
    sync_.sendResetNotification();
  }
  void objectAdded(const std::shared_ptr<GXSyncStoreObject>& object) override {
    const GXCompanionSyncAuthObject* r = record(object);
    if (!r) return;
    // Must be tested before the record is treated as an authorization: a reset also carries the
    // empty key, and addAuth would take it for the global record.
    if (r->hasNotification()) {
      GXLOG(kCategory, kGXLogStatus, "AUTHSYNC: Receiving kNotificationReset from the companion\n");
      sync_.receiveResetNotification();
      return;
    }
    GXLOG(kCategory, kGXLogStatus, "AUTHSYNC: objectAdded: %s %u %d\n", r->clientKey().c_str(), r->authMask(),
          r->clearClient());
    sync_.addAuth(r->clientKey(), r->authMask(), r->clearClient());
  }
  void objectUpdated(const std::shared_ptr<GXSyncStoreObject>& object) override {
    const GXCompanionSyncAuthObject* r = record(object);
    if (!r) return;
    GXLOG(kCategory, kGXLogStatus, "AUTHSYNC: objectAdded: %s %u %d\n", r->clientKey().c_str(), r->authMask(),
          r->clearClient());
    sync_.updateAuth(r->clientKey(), r->authMask(), r->clearClient());
  }
  void objectDeleted(const std::shared_ptr<GXSyncStoreObject>& object) override {
    const GXCompanionSyncAuthObject* r = record(object);
    if (!r) return;
    GXLOG(kCategory, kGXLogStatus, "AUTHSYNC: objectDeleted: %s\n", r->clientKey().c_str());
    sync_.deleteAuth(r->clientKey());
  }
  void deleteAllObjects() override {
    GXLOG(kCategory, kGXLogStatus, "AUTHSYNC: deleteAllObjects\n");
    sync_.deleteAllAuth();
  }
  std::vector<std::shared_ptr<GXSyncStoreObject>> addAllObjects() override {
    std::vector<std::shared_ptr<GXSyncStoreObject>> out;
    // The records are moved out of the returned vector, which is a temporary that lives until the
    // loop ends.
    for (auto& r : sync_.getAllAuthSync()) out.push_back(std::make_shared<GXCompanionSyncAuthObject>(std::move(r)));
    GXLOG(kCategory, kGXLogStatus, "AUTHSYNC: storeAllObjects %lu: %s\n", static_cast<unsigned long>(out.size()),
          "");
    return out;
  }
  void fullSyncDidComplete() override {
    GXLOG(kCategory, kGXLogStatus, "AUTHSYNC: full sync completed\n");
    sync_.didCompleteFullAuthSync();
  }
  void encounteredErrorInFullSync(const std::string&) override {
    GXLOG(kCategory, kGXLogStatus, "AUTHSYNC: encountered an error in full sync \n");
    GXLOG(kCategory, kGXLogStatus, "AUTHSYNC: full auth sync failed\n");
  }
  void encounteredErrorInMessageWithContext(const std::string& error, const plat::ValueRef& c) override {
    std::string key;
    int64_t count = 0;
    // The result may be ignored here because the key is only logged. An unreadable context logs an
    // empty key and is then discarded by authSyncMessageDeliveryFailed, which reads it again.
    readContext(c, key, count);
    GXLOG(kCategory, kGXLogStatus, "AUTHSYNC: failed to sync %s with error %s \n", key.c_str(), error.c_str());
    sync_.authSyncMessageDeliveryFailed(c);
  }
  void sentMessageWithContext(const plat::ValueRef& c) override { sync_.authSyncMessageDeliverySucceeded(c); }

 private:
  // Gives null, after logging, for a null object or one of another type. The callers then ignore
  // the event.
  static const GXCompanionSyncAuthObject* record(const std::shared_ptr<GXSyncStoreObject>& object) {
    const auto* r = dynamic_cast<const GXCompanionSyncAuthObject*>(object.get());
    if (!r) GXLOG_ERROR("AUTHSYNC: Expected message type - GXCompanionSyncAuthObject\n");
    return r;
  }
  GXClientAuthSync& sync_;
};

GXClientAuthSync::GXClientAuthSync(GXClientManager& manager, std::shared_ptr<GXSilo> silo, Role role,
                                   GXSyncStoreManager::Platform platform)
    : fManager(manager), fSilo(std::move(silo)), fRole(role) {
  GXLOG(kCategory, kGXLogStatus, "AUTHSYNC: initializing sync store\n");
  // Has to exist before the store is created, because the store is given a raw pointer to it. This
  // object keeps the ownership.
  fDelegate = std::make_unique<Delegate>(*this);
  fAuthSyncRetryTimer = fSilo->newTimer();
  fAuthSyncRetryTimer->setHandler([this] { processAuthSyncQueue(); });
  fAuthSyncStore = GXFullSyncStoreManager::create("AUTH", std::move(platform), 2, role == Role::Companion, fSilo,
                                                  fDelegate.get());
  fAuthSyncStore->setSyncStoreSerializer(std::make_shared<GXAuthSerializer>());
}

// The timer's handler captures this and the store was given a raw pointer to the delegate, so both
// are invalidated while those are still alive.
GXClientAuthSync::~GXClientAuthSync() {
  if (fAuthSyncRetryTimer) fAuthSyncRetryTimer->invalidate();
  if (fAuthSyncStore) fAuthSyncStore->invalidate();
}

// Compares the whole mask and does not test bits: 2 gives when-in-use and 4 gives always, but 6,
// which has both bits set, gives denied.
int32_t GXClientAuthSync::statusForMask(uint32_t mask) {
  switch (mask) {
    case 0: return kGXClientAuthorizationStatusNotDetermined;
    case 2: return kGXClientAuthorizationStatusAuthorizedWhenInUse;
    case 4: return kGXClientAuthorizationStatusAuthorizedAlways;
    default: return kGXClientAuthorizationStatusDenied;  // 1, 3 and above 4
  }
}

// A key that is not in the map is returned unchanged, so the map needs to list only keys that
// differ between the two devices.
std::string GXClientAuthSync::mapKeyForward(const std::string& key) {
  auto it = keyMaps().forward.find(key);
  return it == keyMaps().forward.end() ? key : it->second;
}

std::string GXClientAuthSync::mapKeyInverse(const std::string& key) {
  auto it = keyMaps().inverse.find(key);
  return it == keyMaps().inverse.end() ? key : it->second;
}

// Log text that tells an untracked queue, "(none)", from an empty one, "{ }". Two waiting keys
// read as "{ a = 0; b = 2; }".
std::string GXClientAuthSync::queueText() const {
  if (!fAuthSyncQueue) return "(none)";
  std::string out = "{";
  for (const auto& [key, count] : *fAuthSyncQueue) out += " " + key + " = " + std::to_string(count) + ";";
  return out + " }";
}

double GXClientAuthSync::retryFireTime() const { return fAuthSyncRetryTimer->nextFireTime(); }

// ---- sending ----

void GXClientAuthSync::addAuthSync(const std::string& key, uint32_t mask, bool clear) {
  if (fRole != Role::Companion) return;
  GXCompanionSyncAuthObject r(key);
  r.setAuthMask(mask);
  r.setClearClient(clear);
  // The context is an argument, so the key is already in the queue when addObject runs. A delivery
  // report that arrived during the call would find its entry.
  fAuthSyncStore->addObject(r, getAuthClientContextForCompanionSync(key));
  GXLOG(kCategory, kGXLogStatus, "AUTHSYNC: addObject: %s %u %d\n", key.c_str(), mask, clear);
}

// A deletion waits in the queue like an addition, under the key alone. The queue does not record
// which operation was sent; a retry decides that from the client records at that moment.
void GXClientAuthSync::deleteAuthSync(const std::string& key) {
  if (fRole != Role::Companion) return;
  fAuthSyncStore->deleteObject(GXCompanionSyncAuthObject(key), getAuthClientContextForCompanionSync(key));
  GXLOG(kCategory, kGXLogStatus, "AUTHSYNC: deleteObject: %s\n", key.c_str());
}

// Tracked under the empty key, which processAuthSyncQueue recognises when it has to resend.
void GXClientAuthSync::addGlobalAuthSync(uint32_t mask) {
  if (fRole != Role::Companion) return;
  GXCompanionSyncAuthObject r("");
  r.setAuthMask(mask);
  r.setClearClient(false);
  fAuthSyncStore->addObject(r, getAuthClientContextForCompanionSync(""));
  GXLOG(kCategory, kGXLogStatus, "AUTHSYNC: addGlobalObject: %s %u\n", "", mask);
}

void GXClientAuthSync::sendResetNotification() {
  if (fRole != Role::Companion) return;
  // The store is told that a reset is on its way before it receives the record. The matching
  // didHandleResetNotification follows once the delivery or a full sync is confirmed.
  fAuthSyncStore->sendingResetNotification();
  GXCompanionSyncAuthObject r("");
  r.setAuthMask(static_cast<uint32_t>(GXCommonGetLocationServicesState()));
  r.setClearClient(false);
  r.setNotification(GXCompanionSyncAuthObject::RESET);
  // The record has the empty key, but its context is tracked under kResetKey. Otherwise a pending
  // reset and a pending global record would share one queue entry and confirm each other.
  fAuthSyncStore->addObject(r, getNotificationContextForCompanionSync(GXCompanionSyncAuthObject::RESET));
  GXLOG(kCategory, kGXLogStatus, "AUTHSYNC: sending kNotificationReset to the watch\n");
}

void GXClientAuthSync::resendResetNotification() {
  if (fRole != Role::Companion) return;
  // Counted so that a reset requested while a full sync is under way is noticed when that sync
  // completes.
  fResetNotificationCount += 1;
  sendResetNotification();
}

void GXClientAuthSync::startAuthFullSync() {
  if (fRole != Role::Companion) return;
  GXLOG(kCategory, kGXLogStatus,
        "AUTHSYNC: A auth full-sync is on the way. Dropping everything in authSyncQueue [count= %lu]\n",
        static_cast<unsigned long>(fAuthSyncQueue ? fAuthSyncQueue->size() : 0));
  // Empties the queue and, the first time, also switches tracking on. Reports still to come for
  // dropped keys then find no entry and are only logged.
  fAuthSyncQueue.emplace();
  const bool wasSet = fAuthSyncRetryTimer->nextFireTime() != GXTimer::kNever;
  // With the queue empty there is nothing left to retry. A later failure of a tracked key arms the
  // timer again.
  fAuthSyncRetryTimer->setNextFireTime(GXTimer::kNever);
  GXLOG(kCategory, kGXLogStatus, "AUTHSYNC: Turning off retry timer [previouslySet: %d]\n", wasSet);
  GXLOG(kCategory, kGXLogStatus, "AUTHSYNC: Begin auth full-sync \n");
  resetAuthSync();
}

// Sends no records itself. They are collected by getAllAuthSync when the store calls the
// delegate's addAllObjects, and so reflect the state at that time.
void GXClientAuthSync::resetAuthSync() {
  GXLOG(kCategory, kGXLogStatus, "AUTHSYNC: setNeedsFullSync\n");
  fAuthSyncStore->setNeedsFullSync();
}

std::vector<GXCompanionSyncAuthObject> GXClientAuthSync::getAllAuthSync() {
  std::vector<GXCompanionSyncAuthObject> out;
  if (fRole != Role::Companion) return out;
  // Held until the return, so that the client records and the location-services state belong to
  // the same moment.
  GXMutexGuard guard(fManager.mutex());
  std::vector<std::pair<std::string, std::optional<uint32_t>>> entries;
  fManager.fRecords->forEachEntry([&](const std::string& key, GXNameValuePair& entry) {
    uint32_t mask = 0;
    // An entry without a readable authorization is kept as nullopt and skipped below. Sent as mask
    // 0 it would set the client to not determined on the watch.
    entries.push_back({key, entry.get("Authorization", mask, -1) ? std::optional<uint32_t>(mask) : std::nullopt});
  });
  GXLOG(kCategory, kGXLogStatus, "AUTHSYNC: getAllAuthSync start, number of keys to send: %lu\n",
        static_cast<unsigned long>(entries.size()));
  // The global record goes out first and is included even when there are no clients.
  GXCompanionSyncAuthObject first("");
  first.setAuthMask(static_cast<uint32_t>(fManager.fAuthorizations->locationServicesState()));
  first.setClearClient(false);
  if (fResetNotificationCount >= 1) {
    GXLOG(kCategory, kGXLogStatus, "AUTHSYNC: resetNotificationCount = %d\n", fResetNotificationCount);
    // However many resets are pending, this full sync carries one for all of them. Leaving the
    // count at 1 lets didCompleteFullAuthSync see whether more were requested since: 3 becomes 1
    // here, and one more request makes it 2.
    fResetNotificationCount = 1;
    fAuthSyncStore->sendingResetNotification();
    first.setNotification(GXCompanionSyncAuthObject::RESET);
  }
  out.push_back(first);
  for (const auto& [key, mask] : entries) {
    if (!mask) {
      GXLOG(kCategory, kGXLogStatus, "AUTHSYNC: getAllAuthSync couldn't add %s, auth: %d\n", key.c_str(), -1);
      continue;
    }
    GXCompanionSyncAuthObject r(key);
    r.setAuthMask(*mask);
    r.setClearClient(false);
    GXLOG(kCategory, kGXLogStatus, "AUTHSYNC: getAllAuthSync add %lu: %s\n", static_cast<unsigned long>(out.size()),
          key.c_str());
    out.push_back(std::move(r));
  }
  GXLOG(kCategory, kGXLogStatus, "AUTHSYNC: getAllAuthSync finish %lu: %s\n", static_cast<unsigned long>(out.size()),
        "");
  return out;
}

// ---- bookkeeping ----

plat::ValueRef GXClientAuthSync::getAuthClientContextForCompanionSync(const std::string& key) {
  int64_t count = 0;
  // Before the first full sync since start nothing is tracked: count 0.
  if (fAuthSyncQueue) {
    auto it = fAuthSyncQueue->find(key);
    if (it != fAuthSyncQueue->end()) {
      // A key still waiting gets the next number, whether this is a retry or a new change. Say a
      // client is sent with 0 and changes again before delivery: the queue now holds 1, so the
      // report for 0 no longer matches and the key stays until the report for 1 arrives.
      count = it->second + 1;
      GXLOG(kCategory, kGXLogStatus, "AUTHSYNC: Updating the retry count of %s from %d to %d\n", key.c_str(),
            static_cast<int>(it->second), static_cast<int>(count));
    } else {
      GXLOG(kCategory, kGXLogStatus, "AUTHSYNC: Adding %s, retryCount = %d to authSyncQueue\n", key.c_str(), 0);
    }
    (*fAuthSyncQueue)[key] = count;
  }
  GXLOG(kCategory, kGXLogStatus, "AUTHSYNC: authSyncQueue = %s\n", queueText().c_str());
  return context(key, count);
}

// Reset is the one type known here. Others are logged and give a null context, and nothing is
// added to the queue.
plat::ValueRef GXClientAuthSync::getNotificationContextForCompanionSync(int32_t notification) {
  if (notification != GXCompanionSyncAuthObject::RESET) {
    GXLOG_ERROR("AUTHSYNC: Unknown notification type, %d\n", notification);
    return nullptr;
  }
  return getAuthClientContextForCompanionSync(kResetKey);
}

// Drops a key from the queue once its latest send has been delivered. An unreadable context, or a
// key no longer queued, changes nothing.
void GXClientAuthSync::authSyncMessageDeliverySucceeded(const plat::ValueRef& c) {
  std::string key;
  int64_t count = 0;
  const bool readable = readContext(c, key, count);
  GXLOG(kCategory, kGXLogStatus, "AUTHSYNC: Received message with context %s \n", key.c_str());
  if (!readable) return;
  // Without a queue the iterator is a mere placeholder. The test below checks the queue first, so
  // the placeholder is never compared or dereferenced.
  auto it = fAuthSyncQueue ? fAuthSyncQueue->find(key) : std::map<std::string, int64_t>::iterator();
  if (!fAuthSyncQueue || it == fAuthSyncQueue->end()) {
    GXLOG(kCategory, kGXLogStatus,
          "AUTHSYNC: Successfully delivered: %s but client %s is missing from the authSyncQueue mostly due to "
          "another full sync.\n",
          key.c_str(), key.c_str());
    return;
  }
  // A differing count means that the report belongs to another send than the one being waited for.
  // Dropping the key now would lose track of the newer state.
  if (it->second != count) {
    GXLOG(kCategory, kGXLogStatus,
          "AUTHSYNC: Successfully delivered %s with retry count %d, expected count in context: %d ..not dropping "
          "it from the authSyncQueue\n",
          key.c_str(), static_cast<int>(it->second), static_cast<int>(count));
  } else {
    if (key == kResetKey) {
      GXLOG(kCategory, kGXLogStatus, "AUTHSYNC: kNotificationReset delivered\n");
      fAuthSyncStore->didHandleResetNotification();
    }
    GXLOG(kCategory, kGXLogStatus,
          "AUTHSYNC: Dropping %s with retry count %d from the authSyncQueue after successful delivery\n",
          key.c_str(), static_cast<int>(count));
    fAuthSyncQueue->erase(it);
    // Reported only when this removal emptied the queue, that is, when no tracked change is
    // waiting any more.
    if (fAuthSyncQueue->empty()) fAuthSyncStore->sentAllDeltaChanges();
  }
  GXLOG(kCategory, kGXLogStatus, "AUTHSYNC: authSyncQueue = %s\n", queueText().c_str());
}

// Does not resend at once. It keeps the key in the queue and makes sure that the timer is running;
// processAuthSyncQueue does the sending.
void GXClientAuthSync::authSyncMessageDeliveryFailed(const plat::ValueRef& c) {
  std::string key;
  int64_t count = 0;
  if (!readContext(c, key, count)) return;
  GXLOG(kCategory, kGXLogStatus, "AUTHSYNC: Failed to deliver %s\n", key.c_str());
  auto it = fAuthSyncQueue ? fAuthSyncQueue->find(key) : std::map<std::string, int64_t>::iterator();
  if (fAuthSyncQueue && it != fAuthSyncQueue->end()) {
    // The count is only ever raised here. If a full sync emptied the queue and the key was added
    // again at 0, a late failure report with 3 lifts it to 3, and the next send carries 4.
    if (it->second < count) {
      GXLOG(kCategory, kGXLogStatus, "AUTHYSNC: Updating the retry count of %s from %d to %d\n", key.c_str(),
            static_cast<int>(it->second), static_cast<int>(count));
      it->second = count;
    }
    // A timer already set is left alone, so a run of failures can't keep pushing the retry back.
    // The keys share the one pending retry.
    if (fAuthSyncRetryTimer->nextFireTime() == GXTimer::kNever) {
      GXLOG(kCategory, kGXLogStatus, "AUTHSYNC: Retry timer will be fired in 10 secs\n");
      fAuthSyncRetryTimer->setNextFireAfterDelay(kRetryDelay);
    }
  } else {
    GXLOG(kCategory, kGXLogStatus,
          "AUTHYSNC: %s has been dropped from authSyncQueue. Probably due to a full auth sync that kicked off "
          "earlier.\n",
          key.c_str());
  }
  GXLOG(kCategory, kGXLogStatus, "AUTHSYNC: authSyncQueue = %s\n", queueText().c_str());
}

// Resends what is in the queue, not just the keys that failed: a key whose first send is still
// unreported goes out again too.
void GXClientAuthSync::processAuthSyncQueue() {
  // Cleared first, because the failure handler arms the timer only when it finds kNever. A failed
  // resend could not schedule the next retry otherwise.
  fAuthSyncRetryTimer->setNextFireTime(GXTimer::kNever);
  // The loops walk a copy, since each resend changes the live queue by raising the count of its
  // key.
  const std::map<std::string, int64_t> snapshot = fAuthSyncQueue.value_or(std::map<std::string, int64_t>{});
  GXLOG(kCategory, kGXLogStatus, "AUTHSYNC: Turned off retry timer and processing authSyncQueue [count = %lu]\n",
        static_cast<unsigned long>(snapshot.size()));
  GXLOG(kCategory, kGXLogStatus, "AUTHSYNC: authSyncQueue = %s\n", queueText().c_str());
  // Looked for before any resend: the full sync carries every key, and a key
  // resent on its own ahead of it would only go out twice.
  for (const auto& [key, count] : snapshot) {
    // The first send has count 0 and each resend adds one. At 10 the key is still resent, as 11;
    // if that fails too, the next run finds 11 > 10 and starts a full sync.
    if (count > kMaxRetries) {
      GXLOG(kCategory, kGXLogStatus, "AUTHSYNC: Kicking of a full sync due to %s in auth sync queue\n", key.c_str());
      GXLOG(kCategory, kGXLogStatus,
            "AUTHSYNC: A full-sync for auth is on the way. Dropping everything in the retry queue.\n");
      fAuthSyncQueue.emplace();
      startAuthFullSync();
      // No key is resent on its own after this; the copy still holds them, but the live queue has
      // been emptied.
      return;
    }
  }
  for (const auto& [key, count] : snapshot) {
    // The reset has no client record: resent as a delete it would be
    // confirmed as handled without the watch ever seeing it.
    if (key == kResetKey) {
      GXLOG(kCategory, kGXLogStatus, "AUTHSYNC: Sending kNotificationReset again\n");
      sendResetNotification();
      continue;
    }
    // Nor has the global record: the watch needs the location-services state.
    if (key.empty()) {
      uint32_t state = 0;
      {
        // The block limits the lock to reading the state. The mutex is released again before the
        // record goes to the store.
        GXMutexGuard guard(fManager.mutex());
        state = static_cast<uint32_t>(fManager.fAuthorizations->locationServicesState());
      }
      GXLOG(kCategory, kGXLogStatus, "AUTHSYNC: Sending the global auth again\n");
      addGlobalAuthSync(state);
      continue;
    }
    GXNameValuePair entry;
    bool known = false;
    {
      GXMutexGuard guard(fManager.mutex());
      known = fManager.fRecords->readEntry(key, entry);
    }
    // The records as they are now decide what is sent. A client changed since the failed send goes
    // out with its current mask, and one removed meanwhile goes out as a deletion.
    if (known) {
      uint32_t mask = 0;
      entry.get("Authorization", mask, -1);
      GXLOG(kCategory, kGXLogStatus, "AUTHSYNC: Sending auth for %s again\n", key.c_str());
      addAuthSync(key, mask, false);
    } else {
      GXLOG(kCategory, kGXLogStatus, "AUTHSYNC: client %s has been removed\n", key.c_str());
      deleteAuthSync(key);
    }
  }
}

// Settles what was waiting for the full sync: first the pairing confirmation, then the resets.
void GXClientAuthSync::didCompleteFullAuthSync() {
  GXLOG(kCategory, kGXLogStatus, "AUTHSYNC: full auth sync completed. fConfirmActionOnPairingNotification = %d\n",
        fConfirmActionOnPairingNotification);
  if (fConfirmActionOnPairingNotification) {
    GXLOG(kCategory, kGXLogStatus, "AUTHSYNC: didHandlePairingNotification\n");
    // Cleared before the store is told, so one pairing is confirmed once and later full syncs do
    // not repeat it.
    fConfirmActionOnPairingNotification = false;
    fAuthSyncStore->didHandlePairingNotification();
  }
  // getAllAuthSync left the count at 1 for the reset it sent along. A higher count means that
  // another was requested afterwards, so one more is sent and the count goes back to 1. Exactly 1
  // means that the full sync covered it, and the reset is reported as handled.
  if (fResetNotificationCount > 1) {
    fResetNotificationCount = 1;
    sendResetNotification();
  } else if (fResetNotificationCount == 1) {
    fResetNotificationCount = 0;
    fAuthSyncStore->didHandleResetNotification();
  }
}

// ---- receiving ----

void GXClientAuthSync::apply(const char* operation, const std::string& key, uint32_t mask, bool clear) {
  if (fRole != Role::Watch) return;
  GXMutexGuard guard(fManager.mutex());
  GXLOG(kCategory, kGXLogStatus, "AUTHSYNC: %s %s %u %d\n", operation, key.c_str(), mask, clear);
  // Only mask 1 counts as enabled for the global record; 0 and other values store false. The mask
  // is not passed through statusForMask, which would read 1 as denied.
  if (key.empty()) {
    // The global record only carries the location-services state: the
    // per-client steps would make a client of the empty key.
    GXDaemonSettings::instance()->set("LocationServicesEnabledIn8_0", mask == 1);
    fManager.checkLocationServicesEnabledState();
    return;
  }
  // The companion's key is translated before it is parsed, so the name, the stored record and a
  // later deletion use the local key.
  const std::string local = mapKeyForward(key);
  GXLOG(kCategory, kGXLogStatus, "AUTHSYNC: %s using key %s\n", operation, local.c_str());
  Name name;
  Name::fromClientKey(local, name);
  // A key that names no client would be stored under another key (a bare
  // prefix reads as the empty executable), a grant the peer can never clear.
  // An extension's identifier reads as its containing app, on purpose.
  if (!clear && name.bundleId.empty() && name.bundlePath.empty() && name.executable.empty()) {
    GXLOG_ERROR("AUTHSYNC: %s: key %s names no client; dropped\n", operation, local.c_str());
    return;
  }
  // A clear order gets here even if its key names no client, so that such a record can still be
  // removed.
  if (clear) {
    fManager.fRecords->forgetClient(local);
    fManager.markClientsAsAuthorized(name);
  } else {
    fManager.setClientAuthorization(name, statusForMask(mask), "com.zarvo.geofixd.authsync");
  }
}

void GXClientAuthSync::addAuth(const std::string& key, uint32_t mask, bool clear) { apply("addAuth", key, mask, clear); }

void GXClientAuthSync::updateAuth(const std::string& key, uint32_t mask, bool clear) {
  apply("updateAuth", key, mask, clear);
}

// Like a clear order in apply, but it goes through the manager's own forgetClient and afterwards
// announces the changed app status.
void GXClientAuthSync::deleteAuth(const std::string& key) {
  if (fRole != Role::Watch) return;
  GXMutexGuard guard(fManager.mutex());
  // The record was stored under the mapped key when it was added.
  const std::string local = mapKeyForward(key);
  GXLOG(kCategory, kGXLogStatus, "AUTHSYNC: deleteAuth %s using key %s\n", key.c_str(), local.c_str());
  Name name;
  // The name is needed after the record is gone, to mark the matching clients, so it comes from
  // the key and not from the record.
  Name::fromClientKey(local, name);
  fManager.forgetClient(local);
  fManager.markClientsAsAuthorized(name);
  // Comes after the removal, so that what is announced no longer includes the client.
  fManager.scheduleAppStatusEvent();
  fManager.sendAppStatusNotification();
}

void GXClientAuthSync::deleteAllAuth() {
  if (fRole != Role::Watch) return;
  GXMutexGuard guard(fManager.mutex());
  GXLOG(kCategory, kGXLogStatus, "AUTHSYNC: deleteAllAuth\n");
  // Clients are disconnected before their usage and records are dropped, and the app status is
  // announced last, when the records are gone.
  fManager.disconnectAllClients();
  // Clients the peer made us forget are no longer counted as using location.
  fManager.fUsage->forgetLocationClients();
  fManager.forgetAllClients();
  fManager.scheduleAppStatusEvent();
  fManager.sendAppStatusNotification();
}

void GXClientAuthSync::receiveResetNotification() {
  if (fRole != Role::Watch) return;
  GXLOG(kCategory, kGXLogStatus, "AUTHSYNC: received kNotificationReset from the companion\n");
  fManager.resetClients();
  // The reset leaves the clients without the companion's grants, so a full sync is requested to
  // fill them in again. It must follow resetClients, or freshly received records could be wiped.
  fAuthSyncStore->setNeedsFullSync();
}
