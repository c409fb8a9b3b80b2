// GXTimeManager_Type: the notification types of the time manager. The manager
// publishes no notification of its own; its clients (the GPS controller, the
// accessory provider) only hold the connection.
#pragma once

#include <cstdint>

namespace GXTimeManager_Type {

enum Notification : int32_t {};

struct NotificationData {
  int32_t value = 0;
};

}  // namespace GXTimeManager_Type
