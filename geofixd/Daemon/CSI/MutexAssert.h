// Private to the lock sources: the lock primitives report their broken
// invariants under one fixed source name and line each, so that an assertion
// record names the same place whichever file holds the code.
#pragma once

#include "geofixd/Shared/GXLogInterface.h"

#define GX_MUTEX_ASSERT(condition, line)                                                     \
  do {                                                                                       \
    if (!(condition))                                                                        \
      GXAssertFailed(GX_SOURCE_ROOT "Daemon/CSI/GXMachThreadSupport.cpp", (line), __PRETTY_FUNCTION__); \
  } while (0)
