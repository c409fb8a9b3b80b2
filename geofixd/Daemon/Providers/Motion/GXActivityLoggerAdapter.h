// The motion services' way into the activity log: a record goes to the
// service "GXActivityLogger" in its own silo. While the daemon vends no
// activity logger the record is dropped.
#pragma once

#include "geofixd/External/ActivityLogger/ALActivityLog.h"

class GXActivityLoggerAdapter {
 public:
  GXActivityLoggerAdapter() = delete;

  static constexpr const char* kServiceName = "GXActivityLogger";

  // True when a logger took the record; false when it was dropped.
  static bool logData(const ALActivityLog& record);
};
