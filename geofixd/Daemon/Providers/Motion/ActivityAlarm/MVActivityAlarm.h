// MVActivityAlarm: an alarm that fires once when the device's activity
// matches a trigger for a duration. Only the availability question exists
// yet: alarms are available when the activity alarm concentrator runs, which
// it does not on this system (GXActivityAlarmConcentrator::instance()). The
// motion state service's issue fills in the alarm itself.
//
//   bool useAlarms = MVActivityAlarm::activityAlarmAvailable();
#pragma once

#include "geofixd/Daemon/Providers/Motion/ActivityAlarm/GXActivityAlarmConcentrator.h"

class MVActivityAlarm {
 public:
  static bool activityAlarmAvailable() { return GXActivityAlarmConcentrator::instance() != nullptr; }
};
