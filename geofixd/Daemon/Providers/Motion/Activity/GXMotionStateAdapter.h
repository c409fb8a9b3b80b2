// GXMotionStateAdapter: the service class the vendor makes for
// "GXMotionState", in the silo "GXMotionStateSilo"; always supported.
//
// beginService chooses the variant once per process: GXMotionState6 when the
// setting "QuilletActivity" is present and false, or when there is no motion
// coprocessor interface; otherwise GXMotionState7 (and motion activity is
// then available). endService shuts the service down. Range queries come
// back as MVMotionActivity value objects.
//
//   GXServiceVendor::proxyForService("GXMotionState")->async(
//       &GXMotionStateProtocol::queryMotionStatesWithStartTime, start, end, false, reply);
#pragma once

#include <memory>

#include "geofixd/Daemon/Intersilo/GXNotifierServiceAdapter.h"
#include "geofixd/Daemon/Intersilo/GXServiceAdapter.h"
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionState.h"

class GXMotionStateAdapter
    : public GXServiceAdapter<GXMotionStateAdapter, GXNotifierServiceAdapter, GXMotionStateProtocol> {
 public:
  static constexpr const char* kSiloName = "GXMotionStateSilo";
  static bool isSupported() { return true; }

  // The variant for this process (null coprocessor: the least one).
  static std::unique_ptr<GXMotionState> makeVariant(const std::shared_ptr<GXSilo>& silo);

  void initInSilo(const std::shared_ptr<GXSilo>& silo) override;
  void beginService() override;
  GXMotionState* adaptee() const;

  void queryMotionStatesWithStartTime(double start, double end, bool isFromInternalClient,
                                      QueryReply reply) override;
};
