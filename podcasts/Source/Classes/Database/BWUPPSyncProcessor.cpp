#include "podcasts/Source/Classes/Database/BWUPPSyncProcessor.h"

#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWSyncController.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"

std::string BWUPPSyncProcessor::entityName() const { return BWEpisode::kEntityName; }

BWBaseProcessor::PredicateRef BWUPPSyncProcessor::predicate() const {
  return PredicateBWAdditions::format("%K > %@", {std::string("metadataTimestamp"), plat::Value::date(0)});
}

void BWUPPSyncProcessor::resultsChanged(const std::set<std::string>&, const std::set<std::string>& insertedIds) {
  if (insertedIds.empty()) return;
  BWSyncController::sharedInstance().setUppSyncDirtyFlag(true);
  BWSyncController::sharedInstance().performUniversalPlaybackPositionSync();
}

void BWUPPSyncProcessor::playerPaused() {
  enqueueWorkBlock([] { BWSyncController::sharedInstance().performUniversalPlaybackPositionSync(); });
}
