#include "geofixd/Daemon/Providers/Motion/QuilletEmulation/GXStepCountEmulator.h"

#include <memory>
#include <vector>

#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/Motion/GXMotionCore.h"

GXStepCountEmulator::~GXStepCountEmulator() {
  GXMotionCore::runSync([this] { fHandler = nullptr; });
}

void GXStepCountEmulator::enableStepCounting(int32_t on) {
  const bool wanted = on != 0;
  bool stored = false;
  auto settings = GXMotionCore::getSettings();
  if (!settings->get(kSettingKey, stored, -1) || stored != wanted) settings->set(kSettingKey, wanted);
}

bool GXStepCountEmulator::isStepCountingEnabled() {
  bool enabled = true;
  GXMotionCore::getSettings()->get(kSettingKey, enabled, -1);
  return enabled;
}

void GXStepCountEmulator::setStepCountUpdateHandler(UpdateHandler handler) {
  GXMotionCore::runSync([this, &handler] { fHandler = std::move(handler); });
}

void GXStepCountEmulator::pushStepCountEntry(uint32_t count, uint32_t floorsAscended, uint32_t floorsDescended,
                                             double rawDistance, double activeTime, double pace, double cadence,
                                             double timestamp) {
  GXStepCountEntry e;
  // Reports carry seconds; the sample clock is microseconds.
  e.timestamp = timestamp / 1e6;
  e.startTime = GXCommonGetCurrentReferenceTime();
  e.count = count;
  e.distance = 0;
  e.rawDistance = rawDistance;
  e.floorsAscended = floorsAscended;
  e.floorsDescended = floorsDescended;
  e.currentPace = pace;
  e.currentCadence = cadence;
  e.activeTime = activeTime;
  // Without a handler the entry is dropped: the shared list is made only for
  // a handler, and the hop's callable is small enough to be held inline, so
  // a pass allocates nothing.
  GXMotionCore::runSync([this, &e] {
    if (fHandler) fHandler(std::make_shared<const std::vector<GXStepCountEntry>>(1, e));
  });
}
