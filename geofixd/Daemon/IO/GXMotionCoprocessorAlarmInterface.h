// GXMotionCoprocessorAlarmInterface: the activity alarms of the motion
// coprocessor, as the activity-alarm concentrator sees them.
//
// For now only the handler the coprocessor (or its emulation) calls when an
// armed trigger is reached: (trigger, wake, elapsed seconds) -> the next
// duration, negative for none. Arming and clearing alarms come with the
// motion sensor subsystem.
//
//   alarms.setActivityAlarmHandler([](uint32_t trigger, bool wake, double elapsed) { return -1.0; });
#pragma once

#include <cstdint>
#include <functional>

class GXMotionCoprocessorAlarmInterface {
 public:
  using Handler = std::function<double(uint32_t trigger, bool wake, double elapsed)>;

  virtual ~GXMotionCoprocessorAlarmInterface() = default;

  // Replaces the handler (the previous one is released).
  virtual void setActivityAlarmHandler(Handler handler) { fHandler = std::move(handler); }
  bool hasActivityAlarmHandler() const { return static_cast<bool>(fHandler); }

 protected:
  Handler fHandler;
};
