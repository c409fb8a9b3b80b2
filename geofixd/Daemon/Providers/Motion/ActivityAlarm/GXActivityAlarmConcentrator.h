// GXActivityAlarmConcentrator: what other services ask of the activity alarm
// concentrator, the process-wide keeper of armed activity alarms.
//
// Activity alarms are not supported on this system yet: instance() answers
// none. The activity subsystem fills this in.
//
//   if (GXActivityAlarmConcentrator* c = GXActivityAlarmConcentrator::instance()) list = c->copyActivities();
#pragma once

#include "platform/value/Value.h"

class GXActivityAlarmConcentrator {
 public:
  virtual ~GXActivityAlarmConcentrator() = default;

  static GXActivityAlarmConcentrator* instance() { return nullptr; }

  // Under the concentrator's lock: an array with one dictionary per armed
  // alarm ("BundleID", "Executable", "AlarmTrigger", "AlarmDuration"), alarm
  // type 0 to 12, then the order within each type.
  virtual plat::ValueRef copyActivities() = 0;
};
