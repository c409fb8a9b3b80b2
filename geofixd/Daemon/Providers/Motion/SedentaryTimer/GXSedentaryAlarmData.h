// GXSedentaryAlarmData: one sedentary alarm as the sedentary timer stores
// and publishes it. Times are absolute (reference-date) seconds; alarmType
// is GXSedentaryAlarmType (0 Reminder, 1 Final, 2 Reset, 3 ActiveReminder).
#pragma once

#include <cstdint>

struct GXSedentaryAlarmData {
  double startTime = 0;  // start of the period the alarm concerns
  double firedTime = 0;
  int32_t alarmType = 0;
  bool didWake = false;
};
