// GXMotionCore: what motion components ask of the motion core.
//
// For now only its settings: inside the daemon the motion settings are the
// daemon settings, so getSettings hands out a shared reference to those. The
// motion sensor subsystem fills in the rest of the core.
//
//   float timeout = 300;
//   GXMotionCore::getSettings()->get("WifiMotionStateFilterMotionTimeout", timeout, -1);
#pragma once

#include <memory>

#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXNameValuePair.h"

class GXMotionCore {
 public:
  static std::shared_ptr<GXNameValuePair> getSettings() { return GXDaemonSettings::instance(); }
};
