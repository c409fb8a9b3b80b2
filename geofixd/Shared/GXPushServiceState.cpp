/*
 * Stores the caller's callback without calling it and leaves the connection pointer null, so
 * isConnected() takes its first branch, logs an error and answers false.
 */
#include "geofixd/Shared/GXPushServiceState.h"

#include <utility>

#include "geofixd/Shared/GXLogInterface.h"

GXPushServiceState::GXPushServiceState(StatusBlock statusBlock) : fStatusBlock(std::move(statusBlock)) {
  // This platform offers no push service to connect to.
  GXLOG_ERROR("could not create push service connection: no connection object\n");
}

GXPushServiceState::~GXPushServiceState() = default;

bool GXPushServiceState::isConnected() {
  if (!fConnection) {
    GXLOG_ERROR("no push service connection object\n");
    return false;
  }
  return false;
}
