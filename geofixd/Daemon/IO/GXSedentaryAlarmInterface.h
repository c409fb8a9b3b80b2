// GXSedentaryAlarmInterface: the sedentary timer on the motion coprocessor.
// The handler receives (alarm type, did wake, start time, fired time), times
// in absolute (reference-date) seconds, on the interface's own thread; start arms the alarm with its parameters
// (GXSedentaryAlarm::Configuration), stop disarms it.
#pragma once

#include <cstdint>
#include <functional>

#include "geofixd/Shared/Motion/SensorCalibration/GXSedentaryAlarm.h"

class GXSedentaryAlarmInterface {
 public:
  using Handler = std::function<void(int32_t type, bool didWake, double startTime, double firedTime)>;
  using Parameters = GXSedentaryAlarm::Configuration;

  virtual ~GXSedentaryAlarmInterface() = default;
  virtual void setSedentaryAlarmHandler(Handler handler) = 0;
  virtual void startSedentaryAlarm(const Parameters& parameters) = 0;
  virtual void stopSedentaryAlarm() = 0;
};
