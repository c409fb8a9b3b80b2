// GXMagnetometerCoexistenceLocal: what client sessions ask about the parts
// near the magnetometer (the back camera and its focus actuator, the
// factory compass calibration).
//
// This device has no back camera and no factory compass calibration: the
// camera answer is false and the two data queries answer none. The compass
// subsystem fills this in where such parts exist.
//
//   if (plat::ValueRef id = GXMagnetometerCoexistenceLocal::cameraVcmId()) reply id;
#pragma once

#include "platform/value/Value.h"

class GXMagnetometerCoexistenceLocal {
 public:
  static bool deviceStillHasOriginalCamera() { return false; }
  // The back camera's focus actuator identifier; none here.
  static plat::ValueRef cameraVcmId() { return nullptr; }
  // The factory compass calibration after checks; none here.
  static plat::ValueRef sanitizedCompassCalibrationData() { return nullptr; }
};
