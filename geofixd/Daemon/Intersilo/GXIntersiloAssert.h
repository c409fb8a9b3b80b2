// Assertions of the service framework that name a fixed line: the framework's
// failure records ("Assert Failed, Daemon/Intersilo/GXSilo, 34") are part of
// its observable behaviour, so each site states the line it reports.
#pragma once

#include "geofixd/Shared/GXLogInterface.h"

#define GXASSERT_AT(condition, line)                                          \
  do {                                                                        \
    if (!(condition)) GXAssertFailed(__FILE__, (line), __PRETTY_FUNCTION__);  \
  } while (0)

#define GXABSTRACT_AT(line) GXAssertFailed(__FILE__, (line), __PRETTY_FUNCTION__)
