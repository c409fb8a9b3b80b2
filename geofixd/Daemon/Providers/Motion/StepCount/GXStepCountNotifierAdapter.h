// GXStepCountNotifierAdapter: the service class the vendor creates for
// "GXStepCountNotifier", in the silo "GXStepCountNotifierSilo". Supported
// where the device has a motion coprocessor interface and is not a tablet;
// beginService makes the process's one service over the interface's step
// counting, endService shuts it down.
#pragma once

#include <memory>

#include "geofixd/Daemon/Intersilo/GXNotifierServiceAdapter.h"
#include "geofixd/Daemon/Intersilo/GXServiceAdapter.h"
#include "geofixd/Daemon/Providers/Motion/StepCount/GXStepCountNotifier.h"

class GXStepCountNotifierAdapter
    : public GXServiceAdapter<GXStepCountNotifierAdapter, GXNotifierServiceAdapter, GXStepCountNotifierProtocol> {
 public:
  static constexpr const char* kSiloName = "GXStepCountNotifierSilo";
  static bool isSupported();

  void initInSilo(const std::shared_ptr<GXSilo>& silo) override;
  void beginService() override;
  GXStepCountNotifier* adaptee() const;
};
