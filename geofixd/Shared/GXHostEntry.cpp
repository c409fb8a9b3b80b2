#include "geofixd/Shared/GXHostEntry.h"

#include <cstdlib>

#include "geofixd/Daemon/Intersilo/GXTimer.h"
#include "geofixd/Shared/GXLogInterface.h"

GXHostEntry::GXHostEntry(std::string hostname) : fHostname(std::move(hostname)) {}

GXHostEntry::~GXHostEntry() {
  if (fResolveTimer) fResolveTimer->invalidate();
}

void GXHostEntry::pickAddressForHost(bool resolved, const std::vector<sockaddr_storage>& addresses) {
  fAddresses = addresses;
  GXLOG("Generic", kGXLogStatus, "get addresses: hostname=%s, address=%p, resolved=%d\n", fHostname.c_str(),
        static_cast<const void*>(fAddresses.empty() ? nullptr : fAddresses.data()), resolved ? 1 : 0);
  if (!resolved) {
    GXLOG("Generic", kGXLogWarning, "get addressing returned null for %s\n", fHostname.c_str());
    return;
  }
  if (fAddresses.empty()) {
    GXLOG("Generic", kGXLogWarning, "No addresses found for %s\n", fHostname.c_str());
    return;
  }
  // Successive resolutions spread over the server's addresses.
  fAddressIndex = std::rand() % static_cast<int>(fAddresses.size());
}

std::optional<sockaddr_storage> GXHostEntry::getAddressAtIndex(int index) const {
  if (index < 0 || !fHasHost) return std::nullopt;
  if (fAddresses.empty()) {
    GXLOG("Generic", kGXLogWarning, "host addresses was null\n");
    return std::nullopt;
  }
  if (static_cast<size_t>(index) >= fAddresses.size()) {
    GXLOG("Generic", kGXLogWarning, "invalid index\n");
    return std::nullopt;
  }
  const sockaddr_storage& a = fAddresses[static_cast<size_t>(index)];
  if (a.ss_family == 0) {
    GXLOG("Generic", kGXLogWarning, "data was null\n");
    return std::nullopt;
  }
  return a;
}

std::optional<sockaddr_storage> GXHostEntry::getAddress() const {
  if (isPending()) return std::nullopt;
  return getAddressAtIndex(fAddressIndex);
}
