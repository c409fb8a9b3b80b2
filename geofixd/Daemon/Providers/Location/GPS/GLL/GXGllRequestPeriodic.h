// GXGllRequestPeriodic: periodic fixes (type 1): an interval (ms, 1000 to
// 1000000), an accuracy, the most valid and total fixes (-1 unlimited). The
// first valid fix logs the time to first fix and, when asked, sets the
// system time from GPS (disabled: it only reports so).
#pragma once

#include "geofixd/Daemon/Providers/Location/GPS/GLL/GXGllRequest.h"

class GXGllRequestPeriodic : public GXGllRequest {
 public:
  GXGllRequestPeriodic();
  bool setEngineAndRegister(GlEngine* engine) override;
  void onFix(const GL_FIX_STATUS* fix) override;

  void setAccuracyQos(int accuracy);
  void setFixInterval(int interval);
  void setMaxTotalFixCount(int count);
  void setMaxValidFixCount(int count);
  void setSystemTimeFromFix(bool on) { fSetSystemTime = on; }

  uint32_t getFixInterval() const { return fFixInterval; }
  int32_t getAccuracy() const { return fAccuracy; }
  const GL_FIX_STATUS& getLastFix() const { return fLastFix; }

 private:
  GL_FIX_STATUS fLastFix{};
  uint32_t fFixInterval = 1000;
  int32_t fMaxValidFixes = -1;
  int32_t fMaxTotalFixes = -1;
  int32_t fAccuracy = 399;
  bool fValidFixSeen = false;
  bool fSetSystemTime = false;
  double fRegistrationTime = 0;
};
