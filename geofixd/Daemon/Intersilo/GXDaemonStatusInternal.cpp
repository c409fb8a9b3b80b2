#include "geofixd/Daemon/Intersilo/GXDaemonStatusInternal.h"

#include "geofixd/Daemon/Intersilo/GXDaemonStatus.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/notify/SystemNotificationCenter.h"

namespace {

// Through the vendor, never through an instance: a callback already on its
// way when the observation is withdrawn may outlive its owner.
void carryAirplaneModeChange() {
  GXDaemonStatus::doSync([](GXDaemonStatus* status) {
    if (status) status->airplaneModeChanged();
  });
}

}  // namespace

GXDaemonStatusInternal::GXDaemonStatusInternal() {
  fToken = plat::SystemNotificationCenter::shared().addObserver(
      GXDaemonStatus::kAirplaneModeNotification, [](const std::string&) { carryAirplaneModeChange(); });
  if (fToken == 0) GXLOG_ERROR("Could not register for notification %s\n", GXDaemonStatus::kAirplaneModeNotification);
}

GXDaemonStatusInternal::~GXDaemonStatusInternal() { plat::SystemNotificationCenter::shared().removeObserver(fToken); }

bool GXDaemonStatusInternal::airplaneMode() const {
  std::optional<uint64_t> state = plat::SystemNotificationCenter::shared().state(GXDaemonStatus::kAirplaneModeNotification);
  return state && *state != 0;
}

void GXDaemonStatusInternal::airplaneModeChanged() { carryAirplaneModeChange(); }
