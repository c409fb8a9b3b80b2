// GXFenceMonitor_Type: what the fence monitor and its three sub-monitors
// (cell, Wi-Fi, continuous) publish: the notifications and the one data
// record that travels with each. The sub-monitors report triggers and
// availability to the fence monitor; the fence monitor reports status
// changes and download requests to the fence manager. The Client type is
// defined with the notifier (GXFenceMonitorNotifier.h).
//
// Plain values, copied into each delivery (the copy owns the fence's strings).
//
//   GXFenceMonitor_Type::NotificationData data;
//   data.fence = fence;
//   notifyClientsWithData(GXFenceMonitor_Type::kNotificationFenceDownloadRequest, data, false, -1, false);
#pragma once

#include <cstdint>

#include "geofixd/Daemon/Providers/Location/Fence/GXFenceManager_Type.h"
#include "geofixd/Daemon/Providers/Location/GXTypeLocation.h"

namespace GXFenceMonitor_Type {

// 6 is not assigned.
enum Notification : int32_t {
  kNotificationFenceStatusChange = 0,            // monitor -> manager: fence, status, location
  kNotificationTriggerReceived = 1,              // cell, Wi-Fi (and continuous) -> monitor
  kNotificationDelayTriggerReceived = 2,         // Wi-Fi -> monitor
  kNotificationMonitoringAvailable = 3,          // Wi-Fi -> monitor: available
  kNotificationReCheckContinuousEngagement = 4,  // Wi-Fi -> monitor
  kNotificationNoLocationAfterScan = 5,          // handled by the monitor; nobody publishes it
  kNotificationFenceDownloadRequest = 7,         // Wi-Fi -> monitor -> manager: fence
};

struct NotificationData {
  GXFenceManager_Type::Fence fence;
  int32_t status = GXFenceManager_Type::kFenceStatusUnknown;  // the new status (0)
  GXTypeLocation location;                                     // the deciding fix (0)
  bool available = false;                                      // (3)
  // With 1 from the Wi-Fi monitor: cancel the pending delayed de-association trigger first.
  bool cancelDelayedDeAssociationTrigger = false;
};

class Client;

}  // namespace GXFenceMonitor_Type
