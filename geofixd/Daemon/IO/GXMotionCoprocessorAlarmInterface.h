// GXMotionCoprocessorAlarmInterface: the activity alarms of the motion
// coprocessor, as the activity-alarm concentrator sees them.
//
// The handler is what the coprocessor (or its emulation) calls when an armed
// trigger is reached: (trigger, wake, elapsed seconds) -> the next duration,
// negative for none. setActivityAlarm arms a trigger for a duration in
// seconds, clearActivityAlarm disarms it.
//
//   alarms.setActivityAlarmHandler([](uint32_t trigger, bool wake, double elapsed) { return -1.0; });
//   alarms.setActivityAlarm(3, 600.0);
#pragma once

#include <cstdint>
#include <functional>

class GXMotionCoprocessorAlarmInterface {
 public:
  using Handler = std::function<double(uint32_t trigger, bool wake, double elapsed)>;

  virtual ~GXMotionCoprocessorAlarmInterface() = default;

  // Replaces the handler (the previous one is released).
  virtual void setActivityAlarmHandler(Handler handler) { fHandler = std::move(handler); }
  virtual void setActivityAlarm(uint32_t trigger, double duration) = 0;
  virtual void clearActivityAlarm(uint32_t trigger) = 0;
  bool hasActivityAlarmHandler() const { return static_cast<bool>(fHandler); }

 protected:
  Handler fHandler;
};
