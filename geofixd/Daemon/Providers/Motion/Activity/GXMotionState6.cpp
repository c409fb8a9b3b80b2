#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionState6.h"

#include <utility>

GXMotionState6::GXMotionState6(std::shared_ptr<GXSilo> silo) : GXMotionState(std::move(silo)) {
  GXLOG("Generic", kGXLogStatus, "Motion state from the accelerometer: no classification runs here");
}

GXMotionState6::~GXMotionState6() = default;

bool GXMotionState6::registerForNotificationInternal(const Notification& notification) {
  GXMutexGuard guard(fMutex);
  notifyNewClient(notification);
  return GXMotionState::registerForNotificationInternal(notification);
}
