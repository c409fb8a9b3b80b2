// GXFitnessTrackingNotifierAdapter: the service class the vendor creates for
// "GXFitnessTrackingNotifier", in the silo "GXFitnessTrackingNotifierSilo".
// Supported on every device; beginService makes the process's one service,
// endService shuts it down.
#pragma once

#include <memory>

#include "geofixd/Daemon/Intersilo/GXNotifierServiceAdapter.h"
#include "geofixd/Daemon/Intersilo/GXServiceAdapter.h"
#include "geofixd/Daemon/Providers/Motion/FitnessTracking/GXFitnessTrackingNotifier.h"

class GXFitnessTrackingNotifierAdapter
    : public GXServiceAdapter<GXFitnessTrackingNotifierAdapter, GXNotifierServiceAdapter,
                              GXFitnessTrackingNotifierProtocol> {
 public:
  static constexpr const char* kSiloName = "GXFitnessTrackingNotifierSilo";
  static bool isSupported() { return true; }

  void initInSilo(const std::shared_ptr<GXSilo>& silo) override;
  void beginService() override;
  GXFitnessTrackingNotifier* adaptee() const;
};
