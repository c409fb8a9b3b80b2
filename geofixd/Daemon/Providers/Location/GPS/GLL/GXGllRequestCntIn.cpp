#include "geofixd/Daemon/Providers/Location/GPS/GLL/GXGllRequestCntIn.h"

#include "geofixd/Shared/GXLogInterface.h"

GXGllRequestCntIn::GXGllRequestCntIn() : GXGllRequest(nullptr, GLCT_REQ_CNTIN) {}

bool GXGllRequestCntIn::setEngineAndRegister(GlEngine* engine) {
  const bool ok = GXGllRequest::setEngineAndRegister(engine);
  if (!ok || !fRequest) return ok;
  fRequest->onCntIn = &dispatchCntIn;
  fState = kReady;
  return true;
}

void GXGllRequestCntIn::onCntIn(GL_CNTIN_STATUS status, double offset, double unc) {
  GXLOG("Generic", kGXLogStatus, "CNTIN: %d,offs:%f,unc:%f\n", int(status), offset, unc);
}
