// GXVehicleConnectionNotifierAdapter: the service class the vendor creates
// for "GXVehicleConnectionNotifier", in the silo
// "GXVehicleConnectionNotifierSilo". beginService makes the one service,
// endService shuts it down.
#pragma once

#include <memory>

#include "geofixd/Daemon/Intersilo/GXNotifierServiceAdapter.h"
#include "geofixd/Daemon/Intersilo/GXServiceAdapter.h"
#include "geofixd/Daemon/Providers/Motion/VehicleConnection/GXVehicleConnectionNotifier.h"

class GXVehicleConnectionNotifierAdapter
    : public GXServiceAdapter<GXVehicleConnectionNotifierAdapter, GXNotifierServiceAdapter,
                              GXVehicleConnectionNotifierProtocol> {
 public:
  static constexpr const char* kSiloName = "GXVehicleConnectionNotifierSilo";
  static bool isSupported() { return true; }

  void initInSilo(const std::shared_ptr<GXSilo>& silo) override;
  void beginService() override;
  GXVehicleConnectionNotifier* adaptee() const;
};
