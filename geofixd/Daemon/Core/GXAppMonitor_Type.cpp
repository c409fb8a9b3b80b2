#include "geofixd/Daemon/Core/GXAppMonitor_Type.h"

namespace GXAppMonitor_Type {

const char* appStateToString(int32_t notification) {
  static const char* const kNames[] = {"Unknown",
                                       "Terminated",
                                       "BackgroundTaskSuspended",
                                       "BackgroundRunning",
                                       "ForegroundRunning",
                                       "ProcessServer",
                                       "ForegroundRunningObscured",
                                       "Registered",
                                       "Unregistered",
                                       "AppSwitcherQuitApp",
                                       "ForegroundRunningForSomeTime"};
  return notification >= 0 && notification <= 10 ? kNames[notification] : "?";
}

}  // namespace GXAppMonitor_Type
