// GXHostEntry: one host name of a GXHostResolver's cache: the addresses of
// its last lookup, the one chosen among them, and, while a lookup is pending,
// its time-out timer. Guarded by the resolver's lock.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class GXTimer;

class GXHostEntry {
 public:
  explicit GXHostEntry(std::string hostname);
  ~GXHostEntry();

  // The lookup's addresses (none for a failed one); the entry picks one at random.
  void pickAddressForHost(bool resolved, const std::vector<sockaddr_storage>& addresses);
  std::optional<sockaddr_storage> getAddressAtIndex(int index) const;
  // None while pending; otherwise the chosen address.
  std::optional<sockaddr_storage> getAddress() const;
  bool isPending() const { return fResolveTimer != nullptr; }

  std::string fHostname;
  // The platform lookup in flight (0: none) and the addresses it answered.
  uint64_t fLookupId = 0;
  std::vector<sockaddr_storage> fAddresses;
  bool fHasHost = true;
  double fResolvedTime = 0.0;
  int fAddressIndex = -1;
  std::shared_ptr<GXTimer> fResolveTimer;
};
