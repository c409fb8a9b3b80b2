// GXMotionRecordCodecs: motion records as the info of client messages.
//
// Each record travels as a GXNameValuePair with one typed value per field
// under a fixed key. Encoders write every key in field order, replacing
// what the pair held. Decoders read the keys in the same order and stop at
// the first one that is missing or does not convert; they return true only
// when every key was read, and the fields read before a failing key are
// already written. Pure functions; thread-safe on distinct pairs.
//
//   GXNameValuePair info;
//   encodeActivityAlarm(7, 2, 60.0, info);
//   int id, trigger; double duration;
//   if (decodeActivityAlarm(id, trigger, duration, info)) ...
#pragma once

#include "geofixd/Shared/GXNameValuePair.h"
#include "geofixd/Shared/Motion/GXMotionTypes.h"

struct GXMotionTypeGeomagneticModelData {
  double x = 0;
  double y = 0;
  double z = 0;
  double magnitude = 0;
  double horizontal = 0;
  double declination = 0;
  double inclination = 0;
  double timestamp = 0;
};


void encodeGeomagneticModelData(const GXMotionTypeGeomagneticModelData& record, GXNameValuePair& out);
bool decodeGeomagneticModelData(GXMotionTypeGeomagneticModelData& out, const GXNameValuePair& pair);

// Floats are written as doubles and read back as floats.
void encodeGyroBiasAndVariance(const GXMotionTypeVector3& bias, const GXMotionTypeVector3& variance,
                               bool estimating, GXNameValuePair& out);
bool decodeGyroBiasAndVariance(GXMotionTypeVector3& bias, GXMotionTypeVector3& variance, bool& estimating,
                               const GXNameValuePair& pair);

void encodeActivityAlarm(int id, int trigger, double duration, GXNameValuePair& out);
bool decodeActivityAlarm(int& id, int& trigger, double& duration, const GXNameValuePair& pair);
