#include "podcasts/Source/Classes/Database/Updater/BWEpisodeDeletionProcessor.h"

#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWEpisodePredicate.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"

std::string BWEpisodeDeletionProcessor::entityName() const { return BWEpisode::kEntityName; }

BWBaseProcessor::PredicateRef BWEpisodeDeletionProcessor::predicate() const {
  return PredicateBWAdditions::AND(BWEpisodePredicate::predicateForFeedDeleted(true),
                                   BWEpisodePredicate::predicateForDownloaded(false));
}

void BWEpisodeDeletionProcessor::resultsChanged(const std::set<std::string>&, const std::set<std::string>& insertedIds) {
  if (!insertedIds.empty()) BWLibrary::sharedInstance().deleteEpisodeUuids(insertedIds);
}
