/*
 * Receives client calls in the service's silo, maps each calling proxy end to a client number and
 * forwards the call to the adapted notifier under that number. Register and unregister share one
 * lookup that adds unknown callers, while forget only removes known ones. The map and the
 * ownership fields are touched without a lock because the operations that change them assert the
 * silo; the notifier pointer alone is atomic. endService takes the notifier down in a fixed order.
 */
#include "geofixd/Daemon/Intersilo/GXNotifierServiceAdapter.h"

#include <cstdio>

#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXNotifierBase.h"
#include "geofixd/Daemon/Intersilo/GXNotifierData.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceClientProtocol.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Shared/GXLogInterface.h"

std::shared_ptr<GXNotifierServiceAdapter> GXNotifierServiceAdapter::create(const std::shared_ptr<GXSilo>& silo) {
  auto adapter = std::make_shared<GXNotifierServiceAdapter>();
  adapter->initInSilo(silo);
  if (!adapter->isHydrated()) return nullptr;
  return adapter;
}

void GXNotifierServiceAdapter::initInSilo(const std::shared_ptr<GXSilo>& silo) {
  initWithInboundProtocol(&GXNotifierServiceProtocol::protocol(), &GXNotifierServiceClientProtocol::protocol(),
                          silo);
}

void GXNotifierServiceAdapter::setAdaptedNotifier(GXNotifierBase* notifier) {
  silo()->assertInside();
  // Tested before the null check, so even a null argument stops the process once a notifier is
  // set.
  GXASSERT(this->notifier() == nullptr);
  if (notifier == nullptr) return;
  GXASSERT(valid());
  // The release store pairs with the acquire load in notifier(), so a reader on another thread
  // sees the notifier fully built.
  notifier_.store(notifier, std::memory_order_release);
}

void GXNotifierServiceAdapter::invalidate() {
  silo()->assertInside();
  setValid(false);
  notifier_.store(nullptr, std::memory_order_release);
}

uint64_t GXNotifierServiceAdapter::keyOf(const GXIntersiloReturnAddress& coparty) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(coparty.proxy().get()));
}

int32_t GXNotifierServiceAdapter::notifierClientNumForCoparty(const GXIntersiloReturnAddress& coparty) {
  silo()->assertInside();
  GXNotifierBase* target = notifier();
  GXASSERT(target != nullptr);
  // A coparty is always the proxy end back to a caller; without one there is
  // no way to reach the client and no stable identity.
  GXASSERT(coparty.proxy() != nullptr);
  const uint64_t key = keyOf(coparty);
  auto it = clients_.find(key);
  if (it != clients_.end()) return it->second;
  const int32_t number = target->addClient(coparty.proxy());
  clients_[key] = number;
  return number;
}

void GXNotifierServiceAdapter::registerForNotificationRegistrationInfo(GXIntersiloReturnAddress coparty,
                                                                       int32_t notification,
                                                                       std::shared_ptr<GXNotifierData> info) {
  silo()->assertInside();
  const int32_t client = notifierClientNumForCoparty(coparty);
  notifier()->registerForNotificationById(client, notification, info);
}

void GXNotifierServiceAdapter::unregisterForNotification(GXIntersiloReturnAddress coparty, int32_t notification) {
  silo()->assertInside();
  // An unregister that is the pair's first call still adds it as a client, so a later forget has
  // an entry to remove.
  const int32_t client = notifierClientNumForCoparty(coparty);
  notifier()->unregisterForNotificationById(client, notification);
}

void GXNotifierServiceAdapter::forget(GXIntersiloReturnAddress coparty) {
  silo()->assertInside();
  auto it = clients_.find(keyOf(coparty));
  // Unlike the other two calls, forget does not add an unknown pair just to remove it again.
  if (it == clients_.end()) return;
  // The notifier may already be cleared by invalidate(); the map entry is dropped all the same.
  if (GXNotifierBase* target = notifier()) target->removeClient(it->second);
  clients_.erase(it);
}

GXNotifierServiceAdapter::~GXNotifierServiceAdapter() {
  // An adapter dropped without a retirement leaves no dangling instance.
  if (withdraw_) withdraw_();
}

// The notifier is shut down while still reachable. A borrowed one then stays set, and only an
// adopted one goes on to be withdrawn and destroyed.
void GXNotifierServiceAdapter::endService() {
  silo()->assertInside();
  if (GXNotifierBase* target = notifier()) target->shutdown();
  if (!owned_) return;
  if (withdraw_) withdraw_();
  // Emptied so that the destructor does not withdraw the same notifier a second time.
  withdraw_ = nullptr;
  invalidate();
  // Comes last: by now neither the instance lookup nor notifier_ hands out the pointer that dies
  // here.
  owned_.reset();
}

std::string GXNotifierServiceAdapter::debugDescription() const {
  std::string text = GXIntersiloService::debugDescription();
  text += "\nClientIntegerMap: (\n";
  bool first = true;
  for (const auto& [key, number] : clients_) {
    // Where %p prints 0x and up to 16 digits, the longest entry is 18 + 3 + 11 = 32 characters,
    // which fits with its terminator.
    char entry[64];
    std::snprintf(entry, sizeof(entry), "%p = %d", reinterpret_cast<void*>(static_cast<uintptr_t>(key)), number);
    if (!first) text += ",\n";
    text += entry;
    first = false;
  }
  text += "\n)\n";
  return text;
}
