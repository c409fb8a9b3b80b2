// GXTilesManagerExternal: the tiles manager's one window on the daemon. It
// answers the manager's state queries synchronously from the services that
// own the state (Wi-Fi, daemon status, data protection, network location,
// the service vendor, the location-services switch, the storefront), follows
// the storefront change and the notifications of the client manager (5 and
// 0), the data protection manager (0), the daemon status (6) and the
// location controller (5) into the manager, cleans aged tiles every
// "CleanupInterval" seconds (default 21600, also for a setting that is no
// positive finite number; first one interval after construction), and keeps its Wi-Fi server response listener in the network
// location service's set from construction to destruction.
//
// Threading: made, used and destroyed in the manager's silo. Notifications
// and the timer run there; the storefront change arrives elsewhere and enters
// the silo synchronously. The queries block the manager's silo on the asked
// service's; listener registration runs in the network location service's.
//
//   auto external = GXTilesManagerExternal::create(manager, silo);   // in the manager's silo
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "geofixd/Daemon/Intersilo/GXNotifierClientBase.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiServerResponseListener.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXITilesManagerExternal.h"

class GXSilo;
class GXTilesManager;
class GXTimer;

class GXTilesManagerExternal : public GXITilesManagerExternal {
 public:
  static constexpr double kDefaultCleanupInterval = 21600;

  static std::unique_ptr<GXITilesManagerExternal> create(GXTilesManager& manager, std::shared_ptr<GXSilo> silo);

  GXTilesManagerExternal(GXTilesManager& manager, std::shared_ptr<GXSilo> silo);
  ~GXTilesManagerExternal() override;

  bool isWifiPowered() override;
  std::optional<std::string> getStoreFrontIdentifier() override;
  uint32_t getReachability() override;
  bool isEncryptedDataUnavailable() override;
  bool isBroadConnection() override;
  bool isSuggestedActionManagerEnabled() override;
  void resetWifiServerResponseListener() override;
  bool areLocationServicesEnabled() override;

  // The timer's handler: cleans when `timer` is the object's own.
  void onCleanupAgedTiles(const GXTimer* timer);
  static bool isUnavailable(int32_t availability) { return availability != 1; }

  double cleanupInterval() const { return fCleanupInterval; }
  const GXTimer* cleanupTimer() const { return fCleanupTimer.get(); }
  GXWifiServerResponseListener& wifiServerResponseListener() { return fWifiServerResponseListener; }

 private:
  GXTilesManager& fManager;
  std::shared_ptr<GXSilo> fSilo;
  std::shared_ptr<GXTimer> fCleanupTimer;
  double fCleanupInterval = kDefaultCleanupInterval;
  std::unique_ptr<GXNotifierClientBase> fDaemonStatusClient;
  std::unique_ptr<GXNotifierClientBase> fLocationClient;
  std::unique_ptr<GXNotifierClientBase> fClientManagerClient;
  std::unique_ptr<GXNotifierClientBase> fDataProtectionClient;
  uint64_t fStoreFrontObserver = 0;
  // Cleared as the object goes: a storefront change already on its way to
  // the silo then finds the manager gone.
  std::shared_ptr<std::atomic<bool>> fStoreFrontAlive = std::make_shared<std::atomic<bool>>(true);
  GXWifiServerResponseListener fWifiServerResponseListener;
};
