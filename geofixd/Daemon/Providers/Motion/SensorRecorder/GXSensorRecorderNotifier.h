// GXSensorRecorderNotifier: what client sessions ask of the accelerometer
// sensor recorder ("GXSensorRecorderNotifier").
//
// There is no sensor processing unit on this device: the recorder answers
// unavailable and sessions answer its five messages with the named error
// 109. The motion records subsystem fills this in with the recorder itself.
//
//   if (!GXSensorRecorderNotifier::isAvailable()) named error 109;
#pragma once

class GXSensorRecorderNotifier {
 public:
  // Whether the sensor processing unit is present.
  static bool isAvailable() { return false; }
};
