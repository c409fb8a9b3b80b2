// GXProximity: the proximity sensor's notifier.
//
// A GXMotionNotifier ("GXProximity", one notification: 0 = events, each the
// sensor's 32-bit value as a 4-byte sample). It listens to the sensor only
// while it has spectators: the first installs the sensor interface's
// proximity callback, the last removes it; the destructor removes it too.
// instance() makes it once, only with a proximity sensor present (else
// null). Events arrive and are delivered on the motion thread.
//
//   GXMotionNotifier::CallbackDispatcher<uint32_t> d(&onProximity, this);
//   if (auto* p = GXProximity::instance()) p->addDispatcher(0, &d, -1);
#pragma once

#include <cstdint>

#include "geofixd/Shared/Motion/GXMotionNotifier.h"
#include "geofixd/Shared/Motion/GXMotionTypes.h"

class GXSensorInterface;

class GXProximity : public GXMotionNotifier {
 public:
  static GXProximity* instance();
  explicit GXProximity(GXSensorInterface* sensors);
  ~GXProximity() override;

  void numberOfSpectatorsChanged(int notification, int count) override;

  static void onProximityData(void* info, uint32_t value, const GXMotionTypeTimestamp* timestamp);

 private:
  GXSensorInterface* sensors_;
};
