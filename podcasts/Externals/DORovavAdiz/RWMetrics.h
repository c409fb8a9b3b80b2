// RWMetrics: the application's launch timers, user actions and store events.
//
// One controller is installed for the process (setMetricsController); until
// enable() nothing is recorded. startTimer notes a start time (monotonic
// clock) and records a "timer-start" line; endTimer records "timer-end" with
// "duration" in seconds and forgets the timer (ending a timer that is not
// running records nothing). Thread-safe.
#pragma once

#include <memory>
#include <string>

#include "platform/value/Value.h"
#include "podcasts/Externals/DORovavAdiz/RWMetricsController.h"

class RWMetrics {
 public:
  static void setMetricsController(std::shared_ptr<RWMetricsController> controller);
  static std::shared_ptr<RWMetricsController> metricsController();
  static void enable();
  static bool isEnabled();

  static void startTimer(const std::string& name);
  static void endTimer(const std::string& name);
  static bool isTimerRunning(const std::string& name);
  static void recordUserAction(const std::string& action, const plat::ValueRef& data);
  // A store metrics event: an "event" line with "eventType", "pageType" and
  // "properties" (a dictionary of texts).
  static void recordEvent(const std::string& eventType, const std::string& pageType, const plat::ValueRef& properties);
};
