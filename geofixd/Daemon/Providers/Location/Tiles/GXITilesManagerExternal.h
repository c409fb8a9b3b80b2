// GXITilesManagerExternal: everything the tiles manager needs from outside
// the tile subsystem, behind one interface, so the manager can be built and
// exercised without the other services: state queries (Wi-Fi power,
// storefront, reachability, data protection, connection, app suggestions,
// location services) and the embedded Wi-Fi server response listener.
//
//   std::unique_ptr<GXITilesManagerExternal> external = GXTilesManagerExternal::create(manager, silo);
//   if (external->isEncryptedDataUnavailable()) ...
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class GXITilesManagerExternal {
 public:
  virtual ~GXITilesManagerExternal() = default;

  // False when the Wi-Fi service cannot answer.
  virtual bool isWifiPowered() = 0;
  // None when the store has none; the manager then uses its own default.
  virtual std::optional<std::string> getStoreFrontIdentifier() = 0;
  virtual uint32_t getReachability() = 0;
  // Every availability other than 1 (available) counts as unavailable.
  virtual bool isEncryptedDataUnavailable() = 0;
  virtual bool isBroadConnection() = 0;
  // The default of the manager's "AppTilesActive".
  virtual bool isSuggestedActionManagerEnabled() = 0;
  // Empties the listener's per-tile counts: the manager does so whenever it
  // clears its location information.
  virtual void resetWifiServerResponseListener() = 0;
  virtual bool areLocationServicesEnabled() = 0;
};
