// BWEpisodeDeletionProcessor: deletes the episodes that left their feed and
// were never downloaded, as soon as they match (all at once at start).
#pragma once

#include "podcasts/Source/Classes/Database/Updater/BWBaseProcessor.h"

class BWEpisodeDeletionProcessor : public BWProcessorOf<BWEpisodeDeletionProcessor> {
 public:
  std::string entityName() const override;
  PredicateRef predicate() const override;
  void resultsChanged(const std::set<std::string>& deletedIds, const std::set<std::string>& insertedIds) override;

 private:
  friend class BWSingleton;
  BWEpisodeDeletionProcessor() = default;
};
