// BWUPPSyncProcessor: asks the sync controller for a playback-position sync
// when episodes' play metadata changed since the last one (their
// "metadataTimestamp" is later than the last sync time), except while the
// only changed episode is the one playing: its steady position updates wait
// for the pause (playerPaused) or for a second changed episode.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "podcasts/Source/Classes/Database/Updater/BWBaseProcessor.h"

class BWUPPSyncProcessor : public BWProcessorOf<BWUPPSyncProcessor> {
 public:
  std::string entityName() const override;
  PredicateRef predicate() const override;
  void updatePredicate() override;
  void resultsChanged(const std::set<std::string>& deletedIds, const std::set<std::string>& insertedIds) override;
  // Decides on the current results and asks for a sync.
  void processResults();
  bool shouldSync(const std::vector<std::string>& uuids);
  // Queues processResults on the processor's queue; the player calls it when
  // playback stops.
  void playerPaused();

 private:
  friend class BWSingleton;
  BWUPPSyncProcessor() = default;
  std::recursive_mutex decisionMutex_;
};
