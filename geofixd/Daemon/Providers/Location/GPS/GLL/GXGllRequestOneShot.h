// GXGllRequestOneShot: a single fix (type 2) to an accuracy; each valid fix
// may set the system time from GPS (disabled: it only reports so).
#pragma once

#include "geofixd/Daemon/Providers/Location/GPS/GLL/GXGllRequest.h"

class GXGllRequestOneShot : public GXGllRequest {
 public:
  GXGllRequestOneShot();
  bool setEngineAndRegister(GlEngine* engine) override;
  void onFix(const GL_FIX_STATUS* fix) override;

  void setAccuracyQos(int accuracy);
  void setSystemTimeFromFix(bool on) { fSetSystemTime = on; }

 private:
  GL_FIX_STATUS fLastFix{};
  int32_t fAccuracy = 399;
  bool fSetSystemTime = false;
};
