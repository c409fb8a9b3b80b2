#include "geofixd/Daemon/Providers/Motion/GXActivityLoggerAdapter.h"

bool GXActivityLoggerAdapter::logData(const ALActivityLog&) {
  // The daemon vends no activity logger yet: nothing takes the record.
  return false;
}
