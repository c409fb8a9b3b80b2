// GXGllRequestMeasurements: raw measurements (types 3 and 4), copied and
// logged; this system's engine sends none.
#pragma once

#include "geofixd/Daemon/Providers/Location/GPS/GLL/GXGllRequest.h"

class GXGllRequestMeasurements : public GXGllRequest {
 public:
  explicit GXGllRequestMeasurements(GlctRequestType type);
  bool setEngineAndRegister(GlEngine* engine) override;
  void onMeas(const GL_RES_MEAS* meas) override;

 private:
  GL_RES_MEAS fLastMeas{};
};
