#include "geofixd/Daemon/Providers/Motion/QuilletEmulation/GXQuilletAlarmEmulator.h"

#include <cstdint>
#include <limits>

GXQuilletAlarmEmulator::GXQuilletAlarmEmulator()
    : fAlarmInterface(this),
      fPowerAssertion("GXQuilletAlarmEmulator", reinterpret_cast<uintptr_t>(this), 0),
      fActivity(GXMotionActivity::getInit()) {
  fDurations.fill(std::numeric_limits<double>::max());
  fStartTimes.fill(std::numeric_limits<double>::max());
}

GXQuilletAlarmEmulator::~GXQuilletAlarmEmulator() = default;
