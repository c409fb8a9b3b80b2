// GXOdometerNotifierAdapter: the service class the vendor creates for
// "GXOdometerNotifier", in the silo "GXOdometerNotifierSilo", when a client
// first asks for it by name. beginService makes the process's notifier: the
// watch variant on a watch, otherwise (always, here) the companion variant
// over the coprocessor interface's elevation side; endService shuts it down.
#pragma once

#include <memory>

#include "geofixd/Daemon/Intersilo/GXNotifierServiceAdapter.h"
#include "geofixd/Daemon/Intersilo/GXServiceAdapter.h"
#include "geofixd/Daemon/Providers/Motion/Odometer/GXOdometerNotifier.h"

class GXOdometerNotifierAdapter
    : public GXServiceAdapter<GXOdometerNotifierAdapter, GXNotifierServiceAdapter, GXOdometerNotifierProtocol> {
 public:
  static constexpr const char* kSiloName = "GXOdometerNotifierSilo";
  static bool isSupported() { return true; }

  void initInSilo(const std::shared_ptr<GXSilo>& silo) override;
  void beginService() override;
  GXOdometerNotifier* adaptee() const;
};
