// GXDaemonPrivateMode: hands the daemon's private mode (the cached
// "PrivateMode") to the services that follow it: the network location
// provider (synchronously in its silo, when it runs) and the location
// harvester (sent to its proxy).
//
// Called by the private-mode routine on a change and by the daemon core's
// start-up before any service starts.
//
//   GXDaemonPrivateMode::apply(true);
#pragma once

class GXDaemonPrivateMode {
 public:
  static void apply(bool mode);
  // The start-up step: applies the cached mode when the cache holds one.
  static void applyCached();
};
