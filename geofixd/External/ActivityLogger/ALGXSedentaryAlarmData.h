// One sedentary alarm as the activity log records it: when it fired, its
// type (the sedentary alarm types, 0 Reminder to 7 TestActive), whether it
// woke the device, and whether it is a regular entry.
#pragma once

#include <cstdint>

class ALGXSedentaryAlarmData {
 public:
  void setFiredTime(double firedTime) { fFiredTime = firedTime; }
  void setType(int32_t type) { fType = type; }
  void setDidWake(bool didWake) { fDidWake = didWake; }
  void setRegularEntry(bool regularEntry) { fRegularEntry = regularEntry; }

  double firedTime() const { return fFiredTime; }
  int32_t type() const { return fType; }
  bool didWake() const { return fDidWake; }
  bool regularEntry() const { return fRegularEntry; }

  bool operator==(const ALGXSedentaryAlarmData&) const = default;

 private:
  double fFiredTime = 0;
  int32_t fType = 0;
  bool fDidWake = false;
  bool fRegularEntry = false;
};
