// GXFenceManagerAdapter: the vended face of the fence manager
// ("GXFenceManager" in "GXFenceManagerSilo"). Supported where the platform's
// provider mask has fence monitoring (0x100); beginService makes and owns the
// manager, endService shuts it down.
#pragma once

#include <memory>

#include "geofixd/Daemon/Intersilo/GXNotifierServiceAdapter.h"
#include "geofixd/Daemon/Intersilo/GXServiceAdapter.h"
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceManager.h"

class GXFenceManagerAdapter
    : public GXServiceAdapter<GXFenceManagerAdapter, GXNotifierServiceAdapter, GXFenceManagerProtocol> {
 public:
  static constexpr const char* kSiloName = "GXFenceManagerSilo";
  static bool isSupported();

  void initInSilo(const std::shared_ptr<GXSilo>& silo) override;
  void beginService() override;
  void endService() override;
  GXFenceManager* adaptee() const;
};
