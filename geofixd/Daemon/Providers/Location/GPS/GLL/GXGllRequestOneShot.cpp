#include "geofixd/Daemon/Providers/Location/GPS/GLL/GXGllRequestOneShot.h"

#include <cstring>

#include "geofixd/Daemon/Providers/Location/GPS/GXGpsUtilities.h"
#include "geofixd/Shared/GXLogInterface.h"

GXGllRequestOneShot::GXGllRequestOneShot() : GXGllRequest(nullptr, GLCT_REQ_FIX_ONESHOT) {}

bool GXGllRequestOneShot::setEngineAndRegister(GlEngine* engine) {
  const bool ok = GXGllRequest::setEngineAndRegister(engine);
  if (!ok || !fRequest) return ok;
  fRequest->onFix = &dispatchFix;
  if (fAccuracy > 0 && fRequest->mainParam != fAccuracy) fRequest->mainParam = fAccuracy;
  fState = kReady;
  return true;
}

void GXGllRequestOneShot::onFix(const GL_FIX_STATUS* fix) {
  std::memcpy(&fLastFix, fix, sizeof fLastFix);
  if (fSetSystemTime && fix->valid) SetSystemTimeFromGPS(fix->gpsWeek, double(fix->gpsTowMs) * 0.001);
  if (fFixLogging) logFixData(fix);
}

void GXGllRequestOneShot::setAccuracyQos(int accuracy) {
  if (accuracy == fAccuracy) return;
  if (accuracy <= 0) {
    GXLOG("Generic", kGXLogStatus, "Invalid accuracyQos must be > 0 : %d\n", accuracy);
    return;
  }
  fAccuracy = accuracy;
  applyToRecord(&GlctRequest::mainParam, accuracy);
}
