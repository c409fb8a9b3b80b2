#include "geofixd/Daemon/Intersilo/GXDaemonStatusInternal.h"

#include "geofixd/Daemon/Intersilo/GXDaemonStatus.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/notify/SystemNotificationCenter.h"

GXDaemonStatusInternal::GXDaemonStatusInternal() {
  fToken = plat::SystemNotificationCenter::shared().addObserver(
      GXDaemonStatus::kAirplaneModeNotification, [this](const std::string&) { airplaneModeChanged(); });
  if (fToken == 0) GXLOG_ERROR("Could not register for notification %s\n", GXDaemonStatus::kAirplaneModeNotification);
}

GXDaemonStatusInternal::~GXDaemonStatusInternal() { plat::SystemNotificationCenter::shared().removeObserver(fToken); }

bool GXDaemonStatusInternal::airplaneMode() const {
  std::optional<uint64_t> state = plat::SystemNotificationCenter::shared().state(GXDaemonStatus::kAirplaneModeNotification);
  return state && *state != 0;
}

void GXDaemonStatusInternal::airplaneModeChanged() {
  GXDaemonStatus::doSync([](GXDaemonStatus* status) {
    if (status) status->airplaneModeChanged();
  });
}
