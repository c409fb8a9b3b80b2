#include "podcasts/Source/Classes/Database/BWSyncController.h"

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"

void BWSyncController::resetToInitialState() {
  // No sync version is ever recorded yet.
  RW_LOG("Cloud Sync: Already in Initial State");
}

bool BWSyncController::isSubscriptionSyncEnabled() { return false; }
