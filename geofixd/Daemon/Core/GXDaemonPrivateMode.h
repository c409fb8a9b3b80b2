// GXDaemonPrivateMode: hands the daemon's private mode (the cached
// "PrivateMode") to the services that follow it: the network location
// provider (synchronously in its silo, through the sink its library installs
// when it is linked in) and the location harvester (sent to its proxy).
//
// Called by the private-mode routine on a change and by the daemon core's
// start-up before any service starts.
//
//   GXDaemonPrivateMode::apply(true);
#pragma once

class GXDaemonPrivateMode {
 public:
  using Sink = void (*)(bool mode);
  static void apply(bool mode);
  // Installed once by the network location provider's library.
  static void setNetworkLocationSink(Sink sink);
  // The start-up step: applies the cached mode when the cache holds one.
  static void applyCached();
};
