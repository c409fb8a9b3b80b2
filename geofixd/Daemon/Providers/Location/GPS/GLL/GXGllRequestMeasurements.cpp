#include "geofixd/Daemon/Providers/Location/GPS/GLL/GXGllRequestMeasurements.h"

#include <cstring>

#include "geofixd/Shared/GXLogInterface.h"

GXGllRequestMeasurements::GXGllRequestMeasurements(GlctRequestType type) : GXGllRequest(nullptr, type) {}

bool GXGllRequestMeasurements::setEngineAndRegister(GlEngine* engine) {
  const bool ok = GXGllRequest::setEngineAndRegister(engine);
  if (!ok || !fRequest) return ok;
  fRequest->onMeas = &dispatchMeas;
  fState = kReady;
  return true;
}

void GXGllRequestMeasurements::onMeas(const GL_RES_MEAS* meas) {
  std::memcpy(&fLastMeas, meas, sizeof fLastMeas);
  GXLOG("Generic", kGXLogStatus, "onMeas:,%ld,%lu,%ld\n", static_cast<long>(fLastMeas.timeValue),
        static_cast<unsigned long>(fLastMeas.count), static_cast<long>(fLastMeas.towMs));
  const uint64_t count = fLastMeas.count < 12 ? fLastMeas.count : 12;
  for (uint64_t i = 0; i < count; ++i) {
    const GL_MEAS& m = fLastMeas.meas[i];
    GXLOG("Generic", kGXLogStatus, "\t%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld\n", static_cast<long>(m.sv + 1),
          static_cast<long>(m.cn0), static_cast<long>(m.doppler), static_cast<long>(m.codePhase),
          static_cast<long>(m.carrierPhase), static_cast<long>(m.pseudorange), static_cast<long>(m.flags),
          static_cast<long>(m.unc));
  }
}
