// GXHostResolver: asynchronous host-name resolution with a per-host cache.
//
// resolveHost answers through the owner's callback in the owner's silo:
// lookupSent false when the cached address is still fresh (fCacheLifetime,
// 3600 s) or a lookup is already pending, true when a lookup ended (answer,
// failure, the 30-s time-out or a cancel). A lookup's result that arrives
// after its cancel, its time-out or the resolver's destruction is dropped.
// One of a host's addresses is picked at random after each lookup.
//
// resolveHost, cancelResolveRequest and the destructor run in the owner's
// silo; the other operations may run anywhere.
//
//   GXHostResolver resolver(silo, &Owner::onResolved, owner);
//   resolver.resolveHost("harvest.example");
//   // later, in onResolved:
//   if (auto a = resolver.getAddressForHostname(host)) GXHostResolver::addrToString(*a, text);
#pragma once

#include <sys/socket.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "geofixd/Daemon/CSI/BasicMutex.h"
#include "geofixd/Daemon/Intersilo/GXWeakFactory.h"

class GXSilo;
class GXHostEntry;

namespace plat {
class HostResolver;
}

class GXHostResolver : public BasicMutex {
 public:
  using Callback = void (*)(GXHostResolver* resolver, const std::string& hostname, void* context, bool lookupSent);

  static constexpr double kResolveTimeout = 30.0;

  GXHostResolver(std::shared_ptr<GXSilo> silo, Callback callback, void* context);
  ~GXHostResolver() override;

  void resolveHost(const std::string& hostname);
  void cancelResolveRequest(const std::string& hostname);
  std::optional<sockaddr_storage> getAddressForHostname(const std::string& hostname);
  void setCacheLifetime(int seconds);
  void clearCache();

  static bool addrToString(const sockaddr_storage& address, std::string& out);
  static bool getHostFromUrl(const std::string& url, std::string& host);
  // Puts `replacement` (an address text; IPv6 gets brackets) in place of the
  // URL's host component; everything else stays as it was.
  static bool replaceHostInUrl(const std::string& url, const std::string& replacement, std::string& out);

 private:
  void handleHostCallback(const std::string& hostname, uint64_t lookupId, bool ok, int error,
                          const std::vector<sockaddr_storage>& addresses, const std::string& message);
  void dropLookup(GXHostEntry& entry);

  std::shared_ptr<GXSilo> fSilo;
  int fCacheLifetime = 3600;
  std::map<std::string, std::shared_ptr<GXHostEntry>> fEntries;
  Callback fCallback;
  void* fContext;
  std::unique_ptr<plat::HostResolver> fResolver;
  // Last; invalidated by the destructor in fSilo; results and timers check it there.
  GXWeakFactory<GXHostResolver> fWeak{this, fSilo};
};
