// GXGllRequestGpsData: the broadcast data the engine decodes (type 11):
// ephemerides and almanacs by satellite, time, position quality, the
// ionosphere and UTC models, each stored and logged.
#pragma once

#include "geofixd/Daemon/Providers/Location/GPS/GLL/GXGllRequest.h"

class GXGllRequestGpsData : public GXGllRequest {
 public:
  GXGllRequestGpsData();
  bool setEngineAndRegister(GlEngine* engine) override;
  void onGpsData(GL_GPS_DATA kind, const void* data) override;

  const GlUncmprsdEph& ephemeris(int sv) const { return fEphemeris[sv]; }
  const GL_UTC_MODEL& utcModel() const { return fUtcModel; }

 private:
  GlUncmprsdEph fEphemeris[32]{};
  GlAlmanac fAlmanac[32]{};
  GL_TIME fTime{};
  GL_ASS_POS_QUAL fPosQual{};
  GL_IONO_MODEL fIono{};
  GL_UTC_MODEL fUtcModel{};
};
