// GXOnBodyNotifierAdapter: the service class the vendor makes for
// "GXOnBodyNotifier", in the silo "GXOnBodyNotifierSilo"; supported on
// hardware of the on-body family.
//
// beginService makes the process's one service: GXOnBodyNotifier6 with the
// setting "ForceAPOnBodyDetection" or without a motion coprocessor interface;
// otherwise GXOnBodyNotifier7 when the coprocessor is above version 1, the
// sensor-processing unit or the always-on processor is present, or the device
// is a tablet; else GXOnBodyNotifier6. endService shuts it down.
//
//   GXServiceVendor::proxyForService("GXOnBodyNotifier")->syncget(&GXOnBodyNotifierProtocol::syncgetDoSync, block);
#pragma once

#include <memory>

#include "geofixd/Daemon/Intersilo/GXNotifierServiceAdapter.h"
#include "geofixd/Daemon/Intersilo/GXServiceAdapter.h"
#include "geofixd/Daemon/Providers/Motion/OnBody/GXOnBodyNotifier.h"

class GXOnBodyNotifierAdapter
    : public GXServiceAdapter<GXOnBodyNotifierAdapter, GXNotifierServiceAdapter, GXOnBodyNotifierProtocol> {
 public:
  static constexpr const char* kSiloName = "GXOnBodyNotifierSilo";
  static bool isSupported();

  // The variant for this process.
  static std::unique_ptr<GXOnBodyNotifier> makeVariant(const std::shared_ptr<GXSilo>& silo);

  void initInSilo(const std::shared_ptr<GXSilo>& silo) override;
  void beginService() override;
  GXOnBodyNotifier* adaptee() const;
};
