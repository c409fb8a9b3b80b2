#include "geofixd/Daemon/Providers/Motion/QuilletEmulation/GXQuilletAlarmEmulator.h"

#include <cstdint>
#include <limits>

#include "geofixd/Shared/GXLogInterface.h"

GXQuilletAlarmEmulator::GXQuilletAlarmEmulator()
    : fAlarmInterface(this),
      fPowerAssertion("GXQuilletAlarmEmulator", reinterpret_cast<uintptr_t>(this), 0),
      fActivity(GXMotionActivity::getInit()) {
  fDurations.fill(std::numeric_limits<double>::max());
  fStartTimes.fill(std::numeric_limits<double>::max());
}

GXQuilletAlarmEmulator::~GXQuilletAlarmEmulator() = default;

// Nothing is armed yet: the motion state service arms the alarms.
void GXQuilletAlarmEmulator::setActivityAlarm(uint32_t trigger, double) {
  if (trigger >= kTriggerCount) GXLOG("Generic", kGXLogError, "Invalid trigger.\n");
}

void GXQuilletAlarmEmulator::clearActivityAlarm(uint32_t trigger) {
  if (trigger >= kTriggerCount) GXLOG("Generic", kGXLogError, "Invalid trigger.\n");
}
