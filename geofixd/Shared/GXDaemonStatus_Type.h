// GXDaemonStatus_Type: the types of the daemon status service (so far only the
// reachability classes).
#pragma once

#include <cstdint>

struct GXDaemonStatus_Type {
  // The device's network reachability class.
  enum Reachability : int32_t {
    kReachabilityUnavailable = 0,  // no route to the network
    kReachabilitySmall = 1,        // only over the cellular wide-area interface
    kReachabilityLarge = 2,        // over another interface, such as Wi-Fi
    kReachabilityUnachievable = 1000,  // a marker, never the state of the device
  };
};
