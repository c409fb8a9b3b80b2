#include "podcasts/Source/Classes/Database/Updater/BWEpisodeDeletionProcessor.h"

#include <vector>

#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWEpisodePredicate.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"

std::string BWEpisodeDeletionProcessor::entityName() const { return BWEpisode::kEntityName; }

BWBaseProcessor::PredicateRef BWEpisodeDeletionProcessor::predicate() const {
  return PredicateBWAdditions::AND(BWEpisodePredicate::predicateForFeedDeleted(true),
                                   BWEpisodePredicate::predicateForDownloaded(false));
}

void BWEpisodeDeletionProcessor::resultsChanged(const std::set<std::string>&, const std::set<std::string>& insertedIds) {
  if (insertedIds.empty()) return;
  // The report can be old by now: a later import may have listed an episode
  // again, or it was downloaded. Only those that still match go, checked in
  // the same block of the context that deletes them.
  BWLibrary& library = BWLibrary::sharedInstance();
  auto ctx = library.mainOrPrivateContext();
  ctx->performAndWait([&] {
    std::vector<std::string> list(insertedIds.begin(), insertedIds.end());
    auto matching = PredicateBWAdditions::AND(PredicateBWAdditions::format("%K IN %@", {"uuid", list}), predicate());
    std::set<std::string> still;
    for (const auto& o : ManagedObjectContextBWAdditions::objectsInEntity(*ctx, entityName(), matching, {}))
      still.insert(o->stringValue("uuid"));
    if (!still.empty()) library.deleteEpisodeUuids(still);
  });
}
