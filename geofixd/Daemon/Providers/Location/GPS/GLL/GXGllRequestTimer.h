// GXGllRequestTimer: engine timer ticks (type 8) at an interval (ms, 1000 to
// 1000000), at most a count of them (-1 unlimited); each tick is counted and
// logged.
#pragma once

#include "geofixd/Daemon/Providers/Location/GPS/GLL/GXGllRequest.h"

class GXGllRequestTimer : public GXGllRequest {
 public:
  GXGllRequestTimer();
  bool setEngineAndRegister(GlEngine* engine) override;
  void onTimer() override;

  void setTimerInterval(int interval);
  void setMaxCount(int count);
  int32_t getTickCount() const { return fTicks; }

 private:
  int32_t fInterval = 1000;
  int32_t fMaxCount = -1;
  int32_t fTicks = 0;
};
