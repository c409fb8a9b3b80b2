/*
 * Keeps an in-memory dictionary from client key to an authorization value and a service mask, and
 * answers lookups from it without calling another service. A full snapshot replaces the whole
 * dictionary, while single updates and clears edit it in place. The first snapshot after the
 * service begins also marks the cache populated and releases the replies queued until then. The
 * methods touch this shared state without locks, so they rely on running in the service's one
 * silo.
 */
#include "geofixd/Daemon/Core/GXClientAuthorizationCache.h"

#include <utility>

#include "geofixd/Daemon/Core/GXClientManager_Type.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace {

// Runs on the snapshot before filtering, so entries that are about to be dropped show up in the
// log too; -1 stands for an absent value.
std::string describe(const plat::ValueRef& clients) {
  std::string text = "{";
  bool first = true;
  for (const auto& [key, entry] : clients->entries()) {
    int64_t auth = -1;
    int64_t mask = -1;
    if (plat::ValueRef a = entry->entry("auth")) a->numberAs(auth);
    if (plat::ValueRef m = entry->entry("mask")) m->numberAs(mask);
    text += (first ? "" : ", ") + key + ": {auth: " + std::to_string(auth) + ", mask: " + std::to_string(mask) + "}";
    first = false;
  }
  return text + "}";
}

}  // namespace

// Built once on first use and deliberately never deleted, so the reference stays valid even while
// the process exits.
const GXIntersiloProtocol& GXClientAuthorizationCacheProtocol::protocol() {
  static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(
      GXIntersiloProtocol::Builder("GXClientAuthorizationCacheProtocol")
          .adopts(GXIntersiloServiceProtocol::protocol())
          .GX_INTERSILO_OP(GXClientAuthorizationCacheProtocol, syncgetAuthorizationOfClientForServiceMask)
          .GX_INTERSILO_OP(GXClientAuthorizationCacheProtocol, setAllClients)
          .GX_INTERSILO_OP(GXClientAuthorizationCacheProtocol, setClientAuthorizationForMask)
          .GX_INTERSILO_OP(GXClientAuthorizationCacheProtocol, clearAuthorizationOfClient)
          .GX_INTERSILO_OP(GXClientAuthorizationCacheProtocol, clearAuthorizationOfClients)
          .GX_INTERSILO_OP(GXClientAuthorizationCacheProtocol, notifyWhenCacheIsPopulatedWithReply)
          .build());
  return p;
}

const GXIntersiloProtocol& GXClientAuthorizationCacheClientProtocol::protocol() {
  static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXClientAuthorizationCacheClientProtocol")
                                           .adopts(GXIntersiloClientProtocol::protocol())
                                           .build());
  return p;
}

// Every call returns the same silo, which lives as long as the process.
std::shared_ptr<GXSilo> GXClientAuthorizationCache::getSilo() {
  static const std::shared_ptr<GXSilo>& silo = *new std::shared_ptr<GXSilo>(GXDispatchSilo::create("GXClientAuthorizationCacheSilo"));
  return silo;
}

void GXClientAuthorizationCache::initInSilo(const std::shared_ptr<GXSilo>& silo) {
  initWithInboundProtocol(&GXClientAuthorizationCacheProtocol::protocol(),
                          &GXClientAuthorizationCacheClientProtocol::protocol(), silo);
}

void GXClientAuthorizationCache::beginService() {
  clients_ = plat::Value::dictionary();
  cachePopulationReplyBlocks_.clear();
  populated_ = false;
}

// Replies still waiting for the first snapshot are discarded without being called.
void GXClientAuthorizationCache::endService() {
  clients_ = plat::Value::dictionary();
  cachePopulationReplyBlocks_.clear();
}

// An unknown key gives the unavailable result, and a known one must cover every requested bit.
// With a stored mask of 5, a request for 4 returns the stored authorization, but a request for 6
// is denied because bit 2 is missing. A request for 0 passes for any known key.
int32_t GXClientAuthorizationCache::syncgetAuthorizationOfClientForServiceMask(std::string key, uint64_t requested) {
  int32_t result = kGXClientRegistrationResultFailedUnavailable;
  if (plat::ValueRef entry = clients_ ? clients_->entry(key) : nullptr) {
    plat::ValueRef auth = entry->entry("auth");
    plat::ValueRef mask = entry->entry("mask");
    // Holds because both writers store only entries that have the two values.
    GXASSERT(auth && mask);
    int64_t authValue = 0;
    int64_t maskValue = 0;
    auth->numberAs(authValue);
    mask->numberAs(maskValue);
    result = (static_cast<uint64_t>(maskValue) & requested) == requested ? static_cast<int32_t>(authValue)
                                                                          : kGXClientRegistrationResultFailedUserDenied;
  }
  if (GXLogIsEnabled("Generic", kGXLogStatus)) {
    GXLOG("Generic", kGXLogStatus, "syncgetAuthorizationOfClient, %s, forServiceMask, %lx, authorized, %d\n", key.c_str(),
          static_cast<unsigned long>(requested), result);
  }
  return result;
}

void GXClientAuthorizationCache::setAllClients(plat::ValueRef clients) {
  // A null or non-dictionary argument acts as an empty snapshot: it clears the cache and still
  // counts as populating it.
  if (!clients || !clients->is(plat::Kind::Dictionary)) clients = plat::Value::dictionary();
  if (GXLogIsEnabled("Generic", kGXLogStatus)) GXLOG("Generic", kGXLogStatus, "setAllClients, %s\n", describe(clients).c_str());
  plat::ValueRef replacement = plat::Value::dictionary();
  for (const auto& [key, entry] : clients->entries()) {
    // Incomplete entries are left out, since a lookup requires both values.
    if (entry->is(plat::Kind::Dictionary) && entry->entry("auth") && entry->entry("mask")) {
      replacement->setEntry(key, entry->copy());
    }
  }
  clients_ = replacement;
  if (!populated_) {
    populated_ = true;
    // The flag is set and the list moved out before any reply runs, so a reply that asks to be
    // notified again is called at once and cannot alter the list being walked.
    std::vector<std::function<void()>> replies = std::move(cachePopulationReplyBlocks_);
    cachePopulationReplyBlocks_.clear();
    for (auto& reply : replies) {
      if (reply) reply();
    }
  }
}

// Replaces both values of the client's entry; masks are not merged.
void GXClientAuthorizationCache::setClientAuthorizationForMask(std::string key, int32_t authorization, uint64_t mask) {
  if (GXLogIsEnabled("Generic", kGXLogStatus)) {
    GXLOG("Generic", kGXLogStatus, "setClient, %s, authorization, %d, forMask, %lX\n", key.c_str(), authorization,
          static_cast<unsigned long>(mask));
  }
  if (!clients_) clients_ = plat::Value::dictionary();
  // The unsigned cast stores a negative authorization as a positive number: -1 becomes 4294967295,
  // and the lookup's cast to 32 bits turns it back into -1.
  clients_->setEntry(key, plat::Value::dictionary({{"auth", plat::Value::int64(static_cast<uint32_t>(authorization))},
                                                   {"mask", plat::Value::int64(static_cast<int64_t>(mask))}}));
  // The entry is stored regardless, but the first snapshot will replace it.
  if (!populated_) GXLOG_ERROR("Attempted to setClient before the cache has been fully populated.\n");
}

void GXClientAuthorizationCache::clearAuthorizationOfClient(std::string key) {
  if (clients_) clients_->removeEntry(key);
}

// Leaves the populated flag alone, so later notification requests are still answered at once.
void GXClientAuthorizationCache::clearAuthorizationOfClients() { clients_ = plat::Value::dictionary(); }

// Calls the reply before returning if a snapshot has already arrived, otherwise holds it for the
// first one.
void GXClientAuthorizationCache::notifyWhenCacheIsPopulatedWithReply(std::function<void()> reply) {
  if (populated_) {
    if (reply) reply();
    return;
  }
  cachePopulationReplyBlocks_.push_back(std::move(reply));
}
