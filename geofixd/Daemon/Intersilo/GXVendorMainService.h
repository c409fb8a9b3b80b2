// GXVendorMainService: stands for the main silo in the vendor's tables
// (entered as "_GXMainService"), so that the heartbeat always watches the
// main silo. It serves no calls; its class step takes part in the fatal
// chain like every service class.
#pragma once

#include "geofixd/Daemon/Intersilo/GXIntersiloService.h"

class GXVendorMainService final : public GXIntersiloService {
 public:
  static bool isSupported() { return true; }
  // GXSilo::main(), looked up once.
  static std::shared_ptr<GXSilo> getSilo();

  void initInSilo(const std::shared_ptr<GXSilo>& silo) override;
  void beginService() override {}
  void endService() override {}
};
