#include "geofixd/Daemon/Providers/Location/GPS/GLL/GXGllRequestGpsData.h"

#include <cstring>

#include "geofixd/Shared/GXLogInterface.h"

GXGllRequestGpsData::GXGllRequestGpsData() : GXGllRequest(nullptr, GLCT_REQ_GPS_DATA) {}

bool GXGllRequestGpsData::setEngineAndRegister(GlEngine* engine) {
  const bool ok = GXGllRequest::setEngineAndRegister(engine);
  if (!ok || !fRequest) return ok;
  fRequest->onGpsData = &dispatchGpsData;
  fState = kReady;
  return true;
}

void GXGllRequestGpsData::onGpsData(GL_GPS_DATA kind, const void* data) {
  if (!data) {
    GXLOG("Generic", kGXLogStatus, "NULL ptr (data unavail): %02x\n", unsigned(kind));
    return;
  }
  switch (kind) {
    case GL_GPS_DATA_EPHEMERIS: {
      uint64_t sv = 0;
      std::memcpy(&sv, data, sizeof sv);
      if (sv > 31) {
        GXLOG("Generic", kGXLogStatus, "onGpsData Ephemeris bad sv %lu\n", static_cast<unsigned long>(sv));
        return;
      }
      std::memcpy(&fEphemeris[sv], data, sizeof(GlUncmprsdEph));
      logEphemerisRecord(&fEphemeris[sv]);
      break;
    }
    case GL_GPS_DATA_ALMANAC: {
      const uint8_t sv = *static_cast<const uint8_t*>(data);
      if (sv >= 32) {
        GXLOG("Generic", kGXLogStatus, "onGpsData Almanac bad sv %d\n", sv);
        return;
      }
      std::memcpy(&fAlmanac[sv], data, sizeof(GlAlmanac));
      logAlmanacRecord(&fAlmanac[sv]);
      break;
    }
    case GL_GPS_DATA_TIME:
      std::memcpy(&fTime, data, sizeof fTime);
      logTimeRecord(&fTime);
      break;
    case GL_GPS_DATA_POS_QUAL:
      std::memcpy(&fPosQual, data, sizeof fPosQual);
      logPosQual(&fPosQual);
      break;
    case GL_GPS_DATA_IONO:
      std::memcpy(&fIono, data, sizeof fIono);
      logIonoAsist(&fIono);
      break;
    case GL_GPS_DATA_UTC_MODEL:
      std::memcpy(&fUtcModel, data, sizeof fUtcModel);
      logUTCModel(&fUtcModel);
      break;
  }
}
