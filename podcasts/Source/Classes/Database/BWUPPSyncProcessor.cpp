/*
 * Watches episodes stamped after the last sync and decides whether their changes warrant a new
 * one. Changed results, a changed predicate and a pause all lead to processResults, which collects
 * the episodes' uuids and lets shouldSync judge them.
 */
#include "podcasts/Source/Classes/Database/BWUPPSyncProcessor.h"

#include "platform/clock/Clock.h"
#include "platform/objectgraph/ManagedObject.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWSyncController.h"
#include "podcasts/Source/Classes/Database/BWUniversalPlaybackPositionDataSource.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"

std::string BWUPPSyncProcessor::entityName() const { return BWEpisode::kEntityName; }

BWBaseProcessor::PredicateRef BWUPPSyncProcessor::predicate() const {
  double since = BWUniversalPlaybackPositionDataSource::uppLastSyncTime();
  // A last sync after now was stamped before the clock was set back: changes
  // since carry earlier stamps and would not be offered until the clock caught
  // up, so every stamped episode is offered once.
  if (since > plat::Clock::referenceNow()) since = 0;
  // Strictly later: an episode stamped exactly at the last sync time is not offered. The data
  // source fetches its episodes with this same predicate.
  return PredicateBWAdditions::format("%K > %@", {std::string("metadataTimestamp"), plat::Value::date(since)});
}

void BWUPPSyncProcessor::updatePredicate() {
  BWBaseProcessor::updatePredicate();
  if (auto observer = queryObserver(); observer && observer->isObserving()) processResults();
}

void BWUPPSyncProcessor::resultsChanged(const std::set<std::string>&, const std::set<std::string>&) { processResults(); }

void BWUPPSyncProcessor::processResults() {
  // Recursive, so a call that comes back here on the same thread, as through updatePredicate, does
  // not deadlock.
  std::lock_guard<std::recursive_mutex> lock(decisionMutex_);
  std::vector<std::string> uuids;
  results([&](const Objects& objects) {
    for (const auto& o : objects)
      if (o) uuids.push_back(BWEpisode(o).uuid());
  });
  if (shouldSync(uuids)) BWSyncController::sharedInstance().performUniversalPlaybackPositionSync();
}

// While "a" plays, {"a"} gives false, {"b"} and {"a", "b"} true.
bool BWUPPSyncProcessor::shouldSync(const std::vector<std::string>& uuids) {
  if (uuids.empty()) return false;
  if (uuids.size() >= 2) return true;
  // An unset callback counts as nothing playing.
  auto playing = BWSyncController::sharedInstance().environment().playingEpisodeUuid;
  std::optional<std::string> current = playing ? playing() : std::nullopt;
  return !(current && *current == uuids.front());
}

void BWUPPSyncProcessor::playerPaused() {
  enqueueWorkBlock([this] { processResults(); });
}
