#include "geofixd/Daemon/Providers/Location/GPS/GLL/GXGllRequestPeriodic.h"

#include <cstring>

#include "geofixd/Daemon/Providers/Location/GPS/GXGpsUtilities.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"

GXGllRequestPeriodic::GXGllRequestPeriodic() : GXGllRequest(nullptr, GLCT_REQ_FIX_PERIODIC) {}

bool GXGllRequestPeriodic::setEngineAndRegister(GlEngine* engine) {
  const bool ok = GXGllRequest::setEngineAndRegister(engine);
  if (!ok || !fRequest) return ok;
  fRequest->onFix = &dispatchFix;
  if (fFixInterval >= 1000u && fRequest->mainParam != int64_t(fFixInterval)) fRequest->mainParam = fFixInterval;
  if (fRequest->maxTotalFixes != fMaxTotalFixes) fRequest->maxTotalFixes = fMaxTotalFixes;
  if (fRequest->maxValidFixes != fMaxValidFixes) fRequest->maxValidFixes = fMaxValidFixes;
  if (fAccuracy > 0 && fRequest->accuracy != fAccuracy) fRequest->accuracy = fAccuracy;
  fState = kReady;
  GXLOG("Generic", kGXLogStatus, "PERIODIC REQUEST: %lu %ld %ld %ld\n", static_cast<unsigned long>(fRequest->mainParam),
        static_cast<long>(fRequest->accuracy), static_cast<long>(fRequest->maxValidFixes),
        static_cast<long>(fRequest->maxTotalFixes));
  fRegistrationTime = GXCommonGetMachContinuousTimeSeconds();
  return true;
}

void GXGllRequestPeriodic::onFix(const GL_FIX_STATUS* fix) {
  std::memcpy(&fLastFix, fix, sizeof fLastFix);
  if (!fValidFixSeen && fix->valid) {
    const double now = GXCommonGetMachContinuousTimeSeconds();
    GXLOG("Generic", kGXLogStatus, "TTFF:,%f,%f,%f\n", fRegistrationTime, now, now - fRegistrationTime);
    if (fSetSystemTime) SetSystemTimeFromGPS(fix->gpsWeek, double(fix->gpsTowMs) * 0.001);
    fValidFixSeen = true;
  }
  if (fFixLogging) logFixData(fix);
}

void GXGllRequestPeriodic::setAccuracyQos(int accuracy) {
  if (accuracy == fAccuracy) return;
  if (accuracy <= 0) {
    GXLOG("Generic", kGXLogStatus, "Invalid accuracyQos must be > 0 : %d\n", accuracy);
    return;
  }
  fAccuracy = accuracy;
  applyToRecord(&GlctRequest::accuracy, accuracy);
}

void GXGllRequestPeriodic::setFixInterval(int interval) {
  if (uint32_t(interval) == fFixInterval) return;
  if (interval < 1000 || interval > 1000000) {
    GXLOG("Generic", kGXLogStatus, "Invalid fix interval must be >=1 and <=1000 - %d\n", interval);
    return;
  }
  fFixInterval = uint32_t(interval);
  applyToRecord(&GlctRequest::mainParam, interval);
}

void GXGllRequestPeriodic::setMaxTotalFixCount(int count) {
  if (count == fMaxTotalFixes) return;
  if (count != -1 && count < 1) {
    GXLOG("Generic", kGXLogStatus, "Invalid # total fixes - must be a positive integer or '-1' for infinite %d\n",
          count);
    return;
  }
  fMaxTotalFixes = count;
  applyToRecord(&GlctRequest::maxTotalFixes, count);
}

void GXGllRequestPeriodic::setMaxValidFixCount(int count) {
  if (count == fMaxValidFixes) return;
  if (count != -1 && count < 1) {
    GXLOG("Generic", kGXLogStatus, "Invalid # valid fixes - must be a positive integer or '-1' for infinite %d\n",
          count);
    return;
  }
  fMaxValidFixes = count;
  applyToRecord(&GlctRequest::maxValidFixes, count);
}
