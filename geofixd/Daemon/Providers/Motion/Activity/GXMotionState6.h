// GXMotionState6: the motion state service where no motion coprocessor runs
// (or "QuilletActivity" is off): the accelerometer variant.
//
// Least form: it starts no sensing, publishes nothing (the current activity
// stays unknown, so registrations receive nothing either) and answers range
// queries with nothing. The accelerometer classification fills it in.
//
//   auto service = std::make_unique<GXMotionState6>(silo);
#pragma once

#include <memory>

#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionState.h"

class GXMotionState6 : public GXMotionState {
 public:
  explicit GXMotionState6(std::shared_ptr<GXSilo> silo);
  ~GXMotionState6() override;

 protected:
  bool registerForNotificationInternal(const Notification& notification) override;
};
