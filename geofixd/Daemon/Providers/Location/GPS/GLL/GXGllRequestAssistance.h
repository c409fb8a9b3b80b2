// GXGllRequestAssistance: the engine's aiding requests (type 10), copied and
// logged. It leaves the request cycle at each timer callback by taking a
// fresh engine request and starting it.
#pragma once

#include "geofixd/Daemon/Providers/Location/GPS/GLL/GXGllRequest.h"

class GXGllRequestAssistance : public GXGllRequest {
 public:
  GXGllRequestAssistance();
  bool setEngineAndRegister(GlEngine* engine) override;
  void onStarted() override {}
  void onStopped() override {}
  void onTimer() override;
  void onAidingRequest(const GlAidRequest* request) override;

 private:
  GlAidRequest fLastRequest{};
};
