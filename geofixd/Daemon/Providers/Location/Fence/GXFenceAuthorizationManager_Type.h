// GXFenceAuthorizationManager_Type: what the fence authorization manager
// publishes to the fence manager (its only client): fences that became
// monitorable, fences that no longer are, and a reset after which the
// authorized fences are read again.
#pragma once

#include <cstdint>

#include "geofixd/Daemon/Providers/Location/Fence/GXFenceManager_Type.h"

namespace GXFenceAuthorizationManager_Type {

enum Notification : int32_t {
  kNotificationFenceAddition = 0,  // the fences that became monitorable
  kNotificationFenceRemoval = 1,   // the fences that no longer are
  kNotificationFenceReset = 2,     // none: read the authorized fences again
};

// The fences concerned, in the publisher's order.
using NotificationData = GXFenceManager_Type::FencesVector;

class Client;

}  // namespace GXFenceAuthorizationManager_Type
