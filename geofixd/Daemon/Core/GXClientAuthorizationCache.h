// GXClientAuthorizationCache: answers other silos synchronously whether a
// client (by client key) may use given services, from the last effective
// registration result the client manager computed, without touching the
// "clients" store.
//
// An inter-silo service vended as "GXClientAuthorizationCache" in its own
// silo "GXClientAuthorizationCacheSilo". Everything runs in that silo; no
// lock. The client manager is the only writer (setAllClients, setClient...,
// clear...); everybody else reads with the synchronous
// syncgetAuthorizationOfClientForServiceMask. Until the first setAllClients
// the cache is not populated: lookups answer 4 (unless setClient stored the
// key) and notifyWhenCacheIsPopulatedWithReply waits; replies run in the
// caller's silo (proxy layer).
//
//   auto cache = GXServiceVendor::proxyForService("GXClientAuthorizationCache");
//   int32_t result = cache->syncget(
//       &GXClientAuthorizationCacheProtocol::syncgetAuthorizationOfClientForServiceMask,
//       std::string("com.example.maps"), uint64_t{64});
//   bool authorized = result < 2;
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXIntersiloClientProtocol.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProtocol.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloService.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceProtocol.h"
#include "platform/value/Value.h"

// The service mask that covers every service: the manager's authorization
// answers for a client as a whole.
inline constexpr uint64_t kGXAuthorizationCacheEveryMask = 255;

class GXClientAuthorizationCacheProtocol : public virtual GXIntersiloServiceProtocol {
 public:
  // 4 for an unknown key; "auth" when (mask & requested) == requested, else 2.
  virtual int32_t syncgetAuthorizationOfClientForServiceMask(std::string key, uint64_t requested) = 0;
  // A dictionary key -> {"auth": uint32, "mask": uint64}; replaces everything.
  virtual void setAllClients(plat::ValueRef clients) = 0;
  virtual void setClientAuthorizationForMask(std::string key, int32_t authorization, uint64_t mask) = 0;
  virtual void clearAuthorizationOfClient(std::string key) = 0;
  virtual void clearAuthorizationOfClients() = 0;
  virtual void notifyWhenCacheIsPopulatedWithReply(std::function<void()> reply) = 0;

  static const GXIntersiloProtocol& protocol();
};

class GXClientAuthorizationCacheClientProtocol : public virtual GXIntersiloClientProtocol {
 public:
  static const GXIntersiloProtocol& protocol();
};

class GXClientAuthorizationCache : public GXIntersiloService, public virtual GXClientAuthorizationCacheProtocol {
 public:
  static std::shared_ptr<GXSilo> getSilo();
  static bool isSupported() { return true; }

  void initInSilo(const std::shared_ptr<GXSilo>& silo) override;
  void beginService() override;
  void endService() override;

  int32_t syncgetAuthorizationOfClientForServiceMask(std::string key, uint64_t requested) override;
  void setAllClients(plat::ValueRef clients) override;
  void setClientAuthorizationForMask(std::string key, int32_t authorization, uint64_t mask) override;
  void clearAuthorizationOfClient(std::string key) override;
  void clearAuthorizationOfClients() override;
  void notifyWhenCacheIsPopulatedWithReply(std::function<void()> reply) override;

  // In the silo.
  const plat::ValueRef& clients() const { return clients_; }
  bool populated() const { return populated_; }

 private:
  plat::ValueRef clients_;
  std::vector<std::function<void()>> cachePopulationReplyBlocks_;
  bool populated_ = false;
};
