// GXGllRequestCntIn: CNTIN results (type 6), logged; this system's engine
// sends none.
#pragma once

#include "geofixd/Daemon/Providers/Location/GPS/GLL/GXGllRequest.h"

class GXGllRequestCntIn : public GXGllRequest {
 public:
  GXGllRequestCntIn();
  bool setEngineAndRegister(GlEngine* engine) override;
  void onCntIn(GL_CNTIN_STATUS status, double offset, double unc) override;
};
