// BWUPPSyncProcessor: asks for a playback-position sync when episodes' play
// metadata changed since the last one (their "metadataTimestamp" is later).
// What the feed road needs of it so far: the processor and its trigger; the
// sync itself arrives with cloud sync, which keeps the last sync's moment
// (0 until then).
#pragma once

#include "podcasts/Source/Classes/Database/Updater/BWBaseProcessor.h"

class BWUPPSyncProcessor : public BWProcessorOf<BWUPPSyncProcessor> {
 public:
  std::string entityName() const override;
  PredicateRef predicate() const override;
  void resultsChanged(const std::set<std::string>& deletedIds, const std::set<std::string>& insertedIds) override;
  // Queues a sync on the processor's queue.
  void playerPaused();

 private:
  friend class BWSingleton;
  BWUPPSyncProcessor() = default;
};
