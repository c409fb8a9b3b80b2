#include "geofixd/Shared/GXHostResolver.h"

#include <curl/curl.h>
#include <netdb.h>
#include <netinet/in.h>

#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Intersilo/GXTimer.h"
#include "geofixd/Shared/GXHostEntry.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/clock/Clock.h"
#include "platform/resolver/HostResolver.h"

GXHostResolver::GXHostResolver(std::shared_ptr<GXSilo> silo, Callback callback, void* context)
    : BasicMutex("GXHostResolver", true, true),
      fSilo(std::move(silo)),
      fCallback(callback),
      fContext(context) {
  auto resolver = plat::HostResolver::create();
  if (resolver.ok()) {
    fResolver = std::move(*resolver);
  } else {
    GXLOG_ERROR("could not create the host resolution service: %s\n", resolver.status().message().c_str());
  }
}

GXHostResolver::~GXHostResolver() {
  lock();
  fWeak.invalidate();
  for (auto& [name, entry] : fEntries) {
    if (entry->isPending()) dropLookup(*entry);
  }
  fEntries.clear();
  unlock();
  fResolver.reset();
}

void GXHostResolver::dropLookup(GXHostEntry& entry) {
  if (entry.fResolveTimer) {
    entry.fResolveTimer->invalidate();
    entry.fResolveTimer.reset();
  }
  if (fResolver && entry.fLookupId) fResolver->cancel(entry.fLookupId);
  entry.fLookupId = 0;
}

void GXHostResolver::resolveHost(const std::string& hostname) {
  lock();
  auto it = fEntries.find(hostname);
  if (it == fEntries.end()) {
    auto entry = std::make_shared<GXHostEntry>(hostname);
    if (!fResolver) {
      GXLOG_ERROR("could not create host object for %s\n", hostname.c_str());
      entry->fHasHost = false;
    }
    GXLOG("Generic", kGXLogStatus, "Created fHost is %p\n", static_cast<void*>(entry.get()));
    it = fEntries.emplace(hostname, std::move(entry)).first;
  }
  std::shared_ptr<GXHostEntry> entry = it->second;
  double now = plat::Clock::referenceNow();
  // An answer stamped ahead of now (the clock set back since) is not fresh:
  // it would be used for as long as the clock went back.
  const double age = now - entry->fResolvedTime;
  if (!entry->isPending() && entry->getAddress() && age >= 0 && age <= fCacheLifetime) {
    GXLOG("Generic", kGXLogStatus, "Still ok to use cached value - until %f\n", entry->fResolvedTime + fCacheLifetime);
    unlock();
    fCallback(this, hostname, fContext, false);
    return;
  }
  if (entry->isPending()) {
    GXLOG("Generic", kGXLogWarning, "%s already has a pending resolution request\n", hostname.c_str());
    unlock();
    fCallback(this, hostname, fContext, false);
    return;
  }
  GXLOG("Generic", kGXLogStatus, "Resolving host %s\n", hostname.c_str());
  entry->fAddressIndex = -1;
  if (!fResolver || !entry->fHasHost) {
    GXLOG_ERROR("Error setting up host client\n");
    unlock();
    return;
  }
  const GXWeakPtr<GXHostResolver> weak = fWeak.weak();
  std::shared_ptr<GXSilo> silo = fSilo;
  // The id is known only once lookup returns; the result is queued to the
  // main queue, so it never arrives before the id is stored below.
  auto started = fResolver->lookup(hostname, [weak, silo, hostname](plat::HostLookupResult result) {
    auto deliver = [&] {
      if (auto* self = weak.get()) {
        self->handleHostCallback(hostname, 0, result.status.ok(), result.error, result.addresses,
                                 result.status.message());
      }
    };
    silo->assertOutside();
    silo->sync(deliver);
  });
  if (!started.ok()) {
    GXLOG_ERROR("resolution of %s did not start: domain=resolver(%d), %s\n", hostname.c_str(),
                static_cast<int>(started.status().code()), started.status().message().c_str());
    unlock();
    fCallback(this, hostname, fContext, false);
    return;
  }
  entry->fLookupId = *started;
  entry->fResolveTimer = fSilo->newTimer();
  entry->fResolveTimer->setHandler([weak, hostname] {
    if (auto* self = weak.get()) self->cancelResolveRequest(hostname);
  });
  entry->fResolveTimer->setNextFireAfterDelay(kResolveTimeout);
  unlock();
}

void GXHostResolver::handleHostCallback(const std::string& hostname, uint64_t, bool ok, int error,
                                        const std::vector<sockaddr_storage>& addresses, const std::string& message) {
  lock();
  auto it = fEntries.find(hostname);
  if (it == fEntries.end() || !it->second->isPending()) {
    // Cancelled or timed out meanwhile: the cancel has already answered.
    if (it == fEntries.end()) GXLOG("Generic", kGXLogWarning, "Could not find %s in list of host entries!\n",
                                    hostname.c_str());
    unlock();
    return;
  }
  GXHostEntry& entry = *it->second;
  entry.fResolveTimer->invalidate();
  entry.fResolveTimer.reset();
  entry.fLookupId = 0;
  if (!ok) {
    GXLOG("Generic", kGXLogWarning, "name resolution failed. domain=%s(%ld), error=%d\n", "resolver", 1L, error);
    GXLOG("Generic", kGXLogWarning, "%s: %s\n", hostname.c_str(), message.c_str());
    entry.fAddresses.clear();
  } else {
    entry.fResolvedTime = plat::Clock::referenceNow();
    entry.pickAddressForHost(true, addresses);
  }
  unlock();
  fCallback(this, hostname, fContext, true);
}

void GXHostResolver::cancelResolveRequest(const std::string& hostname) {
  lock();
  GXLOG("Generic", kGXLogStatus, "Cancelling resolution request for %s\n", hostname.c_str());
  auto it = fEntries.find(hostname);
  if (it == fEntries.end()) {
    GXLOG("Generic", kGXLogWarning, "could not find host entry for %s\n", hostname.c_str());
    unlock();
    return;
  }
  if (!it->second->isPending()) {
    GXLOG("Generic", kGXLogWarning, "Received cancel request for %s, but there was no pending query to cancel\n",
          hostname.c_str());
    unlock();
    return;
  }
  dropLookup(*it->second);
  unlock();
  fCallback(this, hostname, fContext, true);
}

std::optional<sockaddr_storage> GXHostResolver::getAddressForHostname(const std::string& hostname) {
  lock();
  std::optional<sockaddr_storage> result;
  auto it = fEntries.find(hostname);
  if (it == fEntries.end()) {
    GXLOG_ERROR("could not find host entry for %s\n", hostname.c_str());
  } else {
    result = it->second->getAddress();
  }
  unlock();
  return result;
}

void GXHostResolver::setCacheLifetime(int seconds) {
  lock();
  fCacheLifetime = seconds;
  unlock();
}

void GXHostResolver::clearCache() {
  lock();
  for (auto& [name, entry] : fEntries) {
    if (entry->isPending()) dropLookup(*entry);
  }
  fEntries.clear();
  unlock();
}

bool GXHostResolver::addrToString(const sockaddr_storage& address, std::string& out) {
  socklen_t length;
  if (address.ss_family == AF_INET) {
    length = sizeof(sockaddr_in);
  } else if (address.ss_family == AF_INET6) {
    length = sizeof(sockaddr_in6);
  } else {
    GXLOG_ERROR("sockaddr has invalid sa_family %d\n", address.ss_family);
    return false;
  }
  char buffer[46];
  int rc = getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, buffer, sizeof buffer, nullptr, 0,
                       NI_NUMERICHOST);
  if (rc != 0) {
    GXLOG_ERROR("getnameinfo() failed, rc=%d\n", rc);
    return false;
  }
  out = address.ss_family == AF_INET6 ? std::string("[") + buffer + "]" : std::string(buffer);
  return true;
}

namespace {

struct Url {
  CURLU* u = curl_url();
  ~Url() { curl_url_cleanup(u); }
  bool parse(const std::string& text) {
    return u && curl_url_set(u, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS) ==
                    CURLUE_OK;
  }
  std::optional<std::string> get(CURLUPart part, unsigned flags = 0) {
    char* value = nullptr;
    if (curl_url_get(u, part, &value, flags) != CURLUE_OK || !value) return std::nullopt;
    std::string s(value);
    curl_free(value);
    return s;
  }
};

}  // namespace

bool GXHostResolver::getHostFromUrl(const std::string& url, std::string& host) {
  Url u;
  if (!u.parse(url)) return false;
  auto h = u.get(CURLUPART_HOST);
  if (!h || h->empty()) return false;
  if (h->size() > 2 && h->front() == '[' && h->back() == ']') *h = h->substr(1, h->size() - 2);
  host = *h;
  return true;
}

bool GXHostResolver::replaceHostInUrl(const std::string& url, const std::string& replacement, std::string& out) {
  Url u;
  if (replacement.empty() || !u.parse(url)) return false;
  auto h = u.get(CURLUPART_HOST);
  if (!h || h->empty()) return false;
  std::string host = replacement;
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  if (curl_url_set(u.u, CURLUPART_HOST, host.c_str(), 0) != CURLUE_OK) return false;
  auto whole = u.get(CURLUPART_URL);
  if (!whole) return false;
  out = *whole;
  return true;
}
