// The small library the fuzz targets that reach the library work against:
// the sync processors merge into it, the search and the store queue read it.
#pragma once

#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/Database/BWPodcastPlaylistSettings.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"

namespace bw_testing {

inline void fillSyncFuzzLibrary() {
  BWLibrary::registerDefaults();
  auto ctx = BWLibrary::sharedInstance().importContext();
  ctx->performAndWait([&] {
    BWPodcast p = BWPodcast::insertNewPodcast(*ctx, true, "http://127.0.0.1/fuzz.xml", "Fuzz", "", "", std::nullopt, "", "");
    p.setInt64("storeCollectionId", 4242);
    for (const char* guid : {"g1", "g2"}) {
      BWEpisode e = BWEpisode::insertNewEpisode(*ctx);
      e.setPodcast(p);
      e.setGuid(std::string(guid));
      e.setTitle(guid);
      e.updateUPPIdentifierIfNeeded();
    }
    BWPlaylist s = BWPlaylist::insertNewPlaylist(*ctx, "station-1", BWPodcastPlaylistSettings());
    s.setTitle("Station");
    ManagedObjectContextBWAdditions::saveInCurrentBlock(*ctx);
  });
}

}  // namespace bw_testing
