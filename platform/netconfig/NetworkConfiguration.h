// plat::netconfig: the device's network-configuration store, as far as the
// positioning code reads it: the network services of the current set.
//
// The store is one property list under the root, path() below:
//   { "CurrentSet": { "Services": [ service, ... ] } }
// where each service is a dictionary
//   { "ServiceID": string,
//     "Interface": { "Type": string, "Config": dictionary } }
// The telephony daemon writes one service per cellular data context, with the
// interface type "com.zarvo.Telcod".
//
// The file is read afresh by every open(), at most kMaxBytes, and only when
// it and its folder are owned by root or the daemon's user and writable by no
// one else (a store anyone may plant would choose the APN of a SUPL session).
// A missing file is NOT_FOUND: no service at all.
//
//   auto prefs = plat::netconfig::Preferences::open("GXGpsUtilities");
//   if (prefs.ok()) if (auto set = prefs->currentSet()) if (auto list = prefs->services(set)) ...
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status/StatusOr.h"
#include "platform/value/Value.h"

namespace plat::netconfig {

constexpr size_t kMaxBytes = 1 << 20;

// root() + "/Library/Preferences/SystemConfiguration/preferences.plist".
std::string path();

class Preferences {
 public:
  // Reads and decodes the store; the client name only labels errors.
  static StatusOr<Preferences> open(std::string_view client);

  // The "CurrentSet" dictionary, null when absent or of another kind.
  ValueRef currentSet() const;
  // The "Services" array of a set, in order; nullopt when the set has none.
  // Elements are whatever the file holds: callers check each one's kind.
  std::optional<std::vector<ValueRef>> services(const ValueRef& set) const;

 private:
  explicit Preferences(ValueRef root) : root_(std::move(root)) {}
  ValueRef root_;
};

}  // namespace plat::netconfig
