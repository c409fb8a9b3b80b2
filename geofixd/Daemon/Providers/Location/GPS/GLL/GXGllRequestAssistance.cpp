#include "geofixd/Daemon/Providers/Location/GPS/GLL/GXGllRequestAssistance.h"

#include <cstring>

GXGllRequestAssistance::GXGllRequestAssistance() : GXGllRequest(nullptr, GLCT_REQ_AIDING_DATA) {}

bool GXGllRequestAssistance::setEngineAndRegister(GlEngine* engine) {
  const bool ok = GXGllRequest::setEngineAndRegister(engine);
  if (!ok || !fRequest) return ok;
  fRequest->onAidRequest = &dispatchAidRequest;
  fState = kReady;
  return true;
}

void GXGllRequestAssistance::onAidingRequest(const GlAidRequest* request) {
  std::memcpy(&fLastRequest, request, sizeof fLastRequest);
  logAssistData(&fLastRequest);
}

void GXGllRequestAssistance::onTimer() {
  fRequest = nullptr;
  setEngineAndRegister(fEngine);
  start();
}
