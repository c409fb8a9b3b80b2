// A library fixture for the tests of the entities, predicates and facade:
// several podcasts with different settings and about 200 episodes covering
// every play state, the saved and desktop-store flags, episode levels,
// publication dates around the limits, downloads, and NULLs.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/clock/Clock.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"

namespace bw_testing {

// A fresh library with its defaults registered, worked on in the import
// context.
class LibraryContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BWLibrary::registerDefaults();
    ctx = BWDB::sharedInstance().importContext();
  }
  void run(const std::function<void()>& f) { ctx->performAndWait(f); }
  void save() { ASSERT_TRUE(ManagedObjectContextBWAdditions::saveInCurrentBlock(*ctx)); }

  LibraryRoot library;
  std::shared_ptr<BWManagedObjectContext> ctx;
};

inline BWPodcast makePodcast(plat::objectgraph::ObjectContext& ctx, const std::string& feed, const std::string& title,
                             bool subscribed = true) {
  return BWPodcast::insertNewPodcast(ctx, subscribed, feed, title, "Author", "Provider", std::nullopt,
                                     "http://127.0.0.1/art.png", join({"About ", title}));
}

inline BWEpisode makeEpisode(plat::objectgraph::ObjectContext& ctx, const BWPodcast& podcast, const std::string& title,
                             double pubDate, int64_t level) {
  BWEpisode e = BWEpisode::insertNewEpisode(ctx);
  e.setPodcast(podcast);
  e.setTitle(title);
  e.setGuid(join({"guid-", title}));
  e.setPubDate(pubDate);
  e.setEpisodeLevel(level);
  e.setDuration(600);
  e.setEnclosureURL(join({"http://127.0.0.1/", title, ".mp3"}));
  e.setUti("public.audio");
  return e;
}

// Fills the context (and saves): podcast uuids in `podcasts`.
inline void fillLibrary(plat::objectgraph::ObjectContext& ctx, std::vector<std::string>& podcasts) {
  double now = plat::Clock::referenceNow();
  const int64_t limits[] = {BWPodcast::kDefaultSetting, 1, 6, 4, 9};
  const int64_t deletes[] = {BWPodcast::kDefaultSetting, 0, 1, 0, 1};
  int n = 0;
  for (int p = 0; p < 5; ++p) {
    BWPodcast podcast = makePodcast(ctx, join({"http://127.0.0.1/feed", std::to_string(p), ".xml"}), join({"Podcast ", std::to_string(p)}),
                                    p != 3);
    podcast.setInt64("episodeLimit", limits[p]);
    podcast.setDeletePlayedEpisodes(deletes[p]);
    if (p == 2) podcast.setIsExplicit(true);
    if (p == 4) podcast.setHidden(true);
    podcast.setInt64("storeCollectionId", p == 1 ? 1000000000123 : 100 + p);
    podcast.setInt32("autoDownloadType", p == 0 ? BWPodcast::kDefaultAutoDownloadType : p);
    podcast.setInt64("updateInterval", p == 3 ? -1 : p);
    podcast.setDate("updatedDate", now - 3600.0 * 30 * p);
    podcasts.push_back(podcast.uuid());
    for (int i = 0; i < 40; ++i, ++n) {
      double pub = now - 86400.0 * (i * 0.8) - 3600.0 * (n % 5);
      BWEpisode e = makeEpisode(ctx, podcast, join({"E", std::to_string(p), "-", std::to_string(i)}), pub, i);
      int64_t state = n % 3;
      e.setPlayState(state, n % 4 == 0, n % 2 ? 9 : 1);
      if (n % 7 == 0) e.setSaved(true);
      if (n % 11 == 0) e.setBoolean("fromVendora", true);
      if (n % 5 == 0) e.setAssetURL(join({"file:///media/", std::to_string(n), ".mp3"}));
      if (n % 6 == 0) e.setBoolean("unplayedTab", true);
      if (n % 13 == 0) e.setBoolean("explicit", true);
      if (n % 17 == 0) e.setUti("public.movie");
      if (n % 19 == 0) e.setUti("com.example.document");
      if (n % 3 == 0) e.setDate("lastDatePlayed", now - 3600.0 * (n % 40));
      if (n % 8 == 0) e.setDate("lastUserMarkedAsPlayedDate", now - 7200.0 * (n % 30));
      e.setInt64("storeTrackId", n % 9 == 0 ? 1000000000000 + n : n);
      e.setDate("importDate", now - 1000.0 * n);
      // NULLs where a stored library may hold them.
      if (n % 23 == 0) e.setValue("saved", nullptr);
      if (n % 29 == 0) e.setValue("playStateManuallySet", nullptr);
      if (n % 31 == 0) e.setValue("fromVendora", nullptr);
      if (n % 37 == 0) e.setValue("pubDate", nullptr);
    }
  }
  auto s = ctx.save();
  if (!s.ok()) throw std::runtime_error(s.message());
}

}  // namespace bw_testing
