// GXAppMonitor_Type: what the application monitor publishes: notification
// values, their payload and the application types of the registry.
#pragma once

#include <cstdint>
#include <string>

namespace GXAppMonitor_Type {

enum Notification : int32_t {
  kNotificationUnknown = 0,
  kNotificationTerminated = 1,
  kNotificationBackgroundTaskSuspended = 2,
  kNotificationBackgroundRunning = 3,
  kNotificationForegroundRunning = 4,
  kNotificationProcessServer = 5,
  kNotificationForegroundRunningObscured = 6,
  kNotificationRegistered = 7,
  kNotificationUnregistered = 8,
  kNotificationAppSwitcherQuitApp = 9,
  kNotificationForegroundRunningForSomeTime = 10,
};

// The notification's name ("ForegroundRunning"); "?" above 10.
const char* appStateToString(int32_t notification);

struct NotificationData {
  int32_t pid = -1;
  std::string bundleId;
};

enum AppType : int32_t {
  kAppTypeUnknown = 0,
  kAppTypeSystem = 1,
  kAppTypeUser = 2,
  kAppTypeInternal = 3,
};

class Client;

}  // namespace GXAppMonitor_Type
