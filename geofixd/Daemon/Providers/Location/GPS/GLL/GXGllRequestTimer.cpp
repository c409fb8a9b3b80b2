#include "geofixd/Daemon/Providers/Location/GPS/GLL/GXGllRequestTimer.h"

#include "geofixd/Shared/GXLogInterface.h"

GXGllRequestTimer::GXGllRequestTimer() : GXGllRequest(nullptr, GLCT_REQ_TIMER) {}

bool GXGllRequestTimer::setEngineAndRegister(GlEngine* engine) {
  const bool ok = GXGllRequest::setEngineAndRegister(engine);
  if (!ok || !fRequest) return ok;
  if (fInterval >= 1000 && fRequest->mainParam != fInterval) fRequest->mainParam = fInterval;
  if (fRequest->maxCount != fMaxCount) fRequest->maxCount = fMaxCount;
  fState = kReady;
  return true;
}

void GXGllRequestTimer::onTimer() {
  ++fTicks;
  GXLOG("Generic", kGXLogStatus, "on timer %d\n", fTicks);
}

void GXGllRequestTimer::setTimerInterval(int interval) {
  if (interval == fInterval) return;
  if (interval < 1000 || interval > 1000000) {
    GXLOG("Generic", kGXLogStatus, "Invalid fix interval must be >=1 and <=1000 - %d\n", interval);
    return;
  }
  fInterval = interval;
  applyToRecord(&GlctRequest::mainParam, interval);
}

void GXGllRequestTimer::setMaxCount(int count) {
  if (count == fMaxCount) return;
  if (count != -1 && count < 1) {
    GXLOG("Generic", kGXLogStatus, "Invalid # max counts - must be a positive integer or '-1' for infinite %d\n",
          count);
    return;
  }
  fMaxCount = count;
  applyToRecord(&GlctRequest::maxCount, count);
}
