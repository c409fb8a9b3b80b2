// GXSedentaryTimerNotifierAdapter: the service class the vendor creates for
// "GXSedentaryTimerNotifier", in the silo "GXSedentaryTimerNotifierSilo".
// Supported on devices of hardware group B; beginService makes the process's
// one service over the coprocessor interface's sedentary alarms, endService
// shuts it down.
#pragma once

#include <memory>

#include "geofixd/Daemon/Intersilo/GXNotifierServiceAdapter.h"
#include "geofixd/Daemon/Intersilo/GXServiceAdapter.h"
#include "geofixd/Daemon/Providers/Motion/SedentaryTimer/GXSedentaryTimerNotifier.h"

class GXSedentaryTimerNotifierAdapter
    : public GXServiceAdapter<GXSedentaryTimerNotifierAdapter, GXNotifierServiceAdapter,
                              GXSedentaryTimerNotifierProtocol> {
 public:
  static constexpr const char* kSiloName = "GXSedentaryTimerNotifierSilo";
  static bool isSupported();

  void initInSilo(const std::shared_ptr<GXSilo>& silo) override;
  void beginService() override;
  GXSedentaryTimerNotifier* adaptee() const;
};
