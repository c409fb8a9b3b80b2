// GXWifiService: the Wi-Fi service as far as other services ask it whether
// the device has a Wi-Fi interface.
//
// Vended as "GXWifiService" in the silo "GXWifiServiceSilo". This is the
// least form of the service: it owns no Wi-Fi device client yet, so
// hasWifiInterface() answers false until the Wi-Fi device support exists.
// Callers reach it synchronously from their own silo:
//
//   bool has = false;
//   if (auto proxy = GXServiceVendor::proxyForService("GXWifiService"))
//     proxy->syncget(&GXWifiServiceProtocol::syncgetDoSync,
//                    GXWifiServiceProtocol::Block([&](GXWifiService* s) { has = s->hasWifiInterface(); }));
//
// Contract: every operation runs in the service's silo; the service never
// waits synchronously for another silo (the daemon status silo waits for it).
#pragma once

#include <functional>
#include <memory>

#include "geofixd/Daemon/CSI/BasicMutex.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloClientProtocol.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProtocol.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloService.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceProtocol.h"

class GXWifiService;

class GXWifiServiceProtocol : public virtual GXIntersiloServiceProtocol {
 public:
  using Block = std::function<void(GXWifiService*)>;
  // Runs the block with the service; answers false.
  virtual bool syncgetDoSync(Block block) = 0;

  static const GXIntersiloProtocol& protocol();
};

class GXWifiServiceClientProtocol : public virtual GXIntersiloClientProtocol {
 public:
  static const GXIntersiloProtocol& protocol();
};

class GXWifiService : public GXIntersiloService, public virtual GXWifiServiceProtocol {
 public:
  GXWifiService();

  static std::shared_ptr<GXSilo> getSilo();
  static bool isSupported() { return true; }

  void initInSilo(const std::shared_ptr<GXSilo>& silo) override;
  void beginService() override;
  void endService() override;

  bool syncgetDoSync(Block block) override;

  // True when the service holds a Wi-Fi device client (an interface). Read
  // under the service's two locks, in the service's silo.
  bool hasWifiInterface();

 private:
  // The service lock, then the device lock, as the full service takes them.
  BasicMutex fMutex;
  BasicMutex fDeviceMutex;
  // The Wi-Fi device client; none in this form of the service.
  std::shared_ptr<void> fDevice;
};
