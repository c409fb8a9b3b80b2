#include "podcasts/Source/Classes/Database/BWSyncController.h"

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Source/Classes/Utility/BWUserDefaults.h"

void BWSyncController::setSyncDirtyFlag(bool dirty) { BWUserDefaults::setBool(kSyncIsDirtyKey, dirty); }
bool BWSyncController::syncDirtyFlag() const { return BWUserDefaults::boolForKey(kSyncIsDirtyKey); }

void BWSyncController::setPlaylistSyncDirtyFlag(bool dirty) { BWUserDefaults::setBool(kPlaylistSyncIsDirtyKey, dirty); }
bool BWSyncController::playlistSyncDirtyFlag() const { return BWUserDefaults::boolForKey(kPlaylistSyncIsDirtyKey); }

void BWSyncController::resetToInitialState() {
  // No sync version is ever recorded yet.
  RW_LOG("Cloud Sync: Already in Initial State");
}

bool BWSyncController::isSubscriptionSyncEnabled() { return false; }
