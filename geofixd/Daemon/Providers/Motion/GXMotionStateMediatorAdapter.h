// GXMotionStateMediatorAdapter: the service class the vendor creates for
// "GXMotionStateMediator", in the silo "GXMotionStateMediatorSilo".
// beginService makes the process's mediator over the coprocessor interface;
// endService shuts it down. Supported where a coprocessor interface exists
// and the device is not of the tablet class.
#pragma once

#include <memory>

#include "geofixd/Daemon/Intersilo/GXNotifierServiceAdapter.h"
#include "geofixd/Daemon/Intersilo/GXServiceAdapter.h"
#include "geofixd/Daemon/Providers/Motion/GXMotionStateMediator.h"

class GXMotionStateMediatorAdapter
    : public GXServiceAdapter<GXMotionStateMediatorAdapter, GXNotifierServiceAdapter, GXMotionStateMediatorProtocol> {
 public:
  static constexpr const char* kSiloName = "GXMotionStateMediatorSilo";
  static bool isSupported();

  void initInSilo(const std::shared_ptr<GXSilo>& silo) override;
  void beginService() override;
  GXMotionStateMediator* adaptee() const;
};
