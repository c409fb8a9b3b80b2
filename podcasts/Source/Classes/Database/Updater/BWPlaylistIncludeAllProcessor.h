// BWPlaylistIncludeAllProcessor: keeps every include-all station holding all
// podcasts that are not hidden; a station whose podcasts changed is marked
// for an update. Only podcasts entering the set trigger it.
#pragma once

#include "podcasts/Source/Classes/Database/Updater/BWBaseProcessor.h"

class BWPlaylistIncludeAllProcessor : public BWProcessorOf<BWPlaylistIncludeAllProcessor> {
 public:
  std::string entityName() const override;
  PredicateRef predicate() const override;
  void resultsChanged(const std::set<std::string>& deletedIds, const std::set<std::string>& insertedIds) override;
  // The station update over the podcasts in fetch order.
  static void updateIncludeAllStations(const Objects& podcasts);

 private:
  friend class BWSingleton;
  BWPlaylistIncludeAllProcessor() = default;
};
