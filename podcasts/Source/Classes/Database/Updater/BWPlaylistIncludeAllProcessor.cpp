/*
 * Brings include-all stations in line with the observer's full current result whenever a podcast
 * enters it; the entered uuids serve only as the trigger. Stations are compared by podcast uuid,
 * and those that differ are rewritten and marked inside one saving block. The mark is what
 * BWPlaylistQueryManager's predicate looks for, so rebuilding the episodes is left to it.
 */
#include "podcasts/Source/Classes/Database/Updater/BWPlaylistIncludeAllProcessor.h"

#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/BWPodcastPredicate.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"

using Ops = ManagedObjectContextBWAdditions;

std::string BWPlaylistIncludeAllProcessor::entityName() const { return BWPodcast::kEntityName; }

BWBaseProcessor::PredicateRef BWPlaylistIncludeAllProcessor::predicate() const {
  return BWPodcastPredicate::predicateForAllPodcasts();
}

void BWPlaylistIncludeAllProcessor::resultsChanged(const std::set<std::string>&,
                                                   const std::set<std::string>& insertedIds) {
  if (insertedIds.empty()) return;
  results([](const Objects& podcasts) { updateIncludeAllStations(podcasts); });
}

void BWPlaylistIncludeAllProcessor::updateIncludeAllStations(const Objects& podcasts) {
  std::set<std::string> all;
  for (const auto& p : podcasts) all.insert(BWPodcast(p).uuid());
  auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
  Ops::performBlockAndWaitWithSave(*ctx, [&] {
    // The observer's objects belong to this same context.
    std::vector<BWPodcast> list;
    for (const auto& p : podcasts) {
      // A podcast that no longer resolves in this context is left out, which keeps null wrappers
      // from reaching setPodcasts.
      BWPodcast podcast = BWPodcast::podcastForUuid(*ctx, BWPodcast(p).uuid());
      if (podcast) list.push_back(podcast);
    }
    for (const auto& o : Ops::objectsInEntity(*ctx, BWPlaylist::kEntityName,
                                              BWPlaylist::predicateForFlag(BWPlaylist::kIncludesAllPodcastsFlag, true),
                                              {})) {
      BWPlaylist station(o);
      std::set<std::string> current;
      for (const auto& p : station.podcasts()) current.insert(p.uuid());
      // Compared as sets, so order alone changes nothing: a station holding B, A is skipped when
      // the fetch gives A, B, while one holding only A is rewritten as A, B. Without the skip,
      // each entering podcast would mark every include-all station for a rebuild.
      if (current == all) continue;
      station.setPodcasts(list);
      station.setNeedsUpdate(true);
    }
  });
}
