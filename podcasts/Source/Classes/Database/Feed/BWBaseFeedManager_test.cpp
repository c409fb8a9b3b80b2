#include "podcasts/Source/Classes/Database/Feed/BWBaseFeedManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include "platform/clock/Clock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/json/Json.h"
#include "platform/notify/LocalNotificationCenter.h"
#include "platform/operations/OperationQueue.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/urlsession/URLSession.h"
#include "podcasts/Externals/DORovavAdiz/RWMetrics.h"
#include "podcasts/Externals/DORovavAdiz/RWMetricsController.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWPodcastFeed.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"
#include "podcasts/Source/Classes/Database/BWEpisodePredicate.h"
#include "podcasts/Source/Classes/Database/BWFeedUpdateManager.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Database/Feed/BWEpisodeUpdaterCache.h"
#include "podcasts/Source/Classes/Database/Feed/BWSubscriptionManager.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Database/Updater/BWEpisodeDeletionProcessor.h"

namespace {

using Ops = ManagedObjectContextBWAdditions;
using bw_testing::join;
using plat::testing::eventually;

// A generated feed: item i (0 newest) is dated i days before `newest`.
RWPodcastFeed makeFeed(int items, double newest, const std::string& name = "show") {
  RWPodcastFeed feed;
  feed.title = join({"The ", name});
  feed.author = std::string("Host");
  feed.imageURL = join({"http://127.0.0.1/art/", name, ".png"});
  for (int i = 0; i < items; ++i) {
    RWPodcastFeedItem item;
    std::string n = std::to_string(items - i);
    item.title = join({"Episode ", n});
    item.guid = join({name, "-", n});
    item.pubDate = newest - 86400.0 * i;
    item.enclosureURL = join({"http://127.0.0.1/media/", name, "-", n, ".mp3"});
    item.uti = std::string("public.audio");
    item.mimeType = std::string("audio/mpeg");
    item.duration = 600;
    feed.items.push_back(item);
  }
  return feed;
}

class FeedImportTest : public bw_testing::LibraryContextTest {
 protected:
  BWBaseFeedManager& manager() { return BWSubscriptionManager::sharedInstance(); }
  std::vector<BWEpisode> episodes(const BWPodcast& p) {
    return bwWrap<BWEpisode>(Ops::objectsInEntity(*ctx, BWEpisode::kEntityName,
                                                  BWEpisodePredicate::predicateForAllEpisodesOnPodcastUuid(p.uuid()),
                                                  {{"episodeLevel", true}}));
  }
  size_t live(const BWPodcast& p) {
    size_t n = 0;
    for (const auto& e : episodes(p)) n += e.feedDeleted() ? 0 : 1;
    return n;
  }
  BWEpisode byTitle(const BWPodcast& p, const std::string& title) {
    for (const auto& e : episodes(p))
      if (e.title() == title) return e;
    return {};
  }
  // Imports the feed, then the person plays part of the titled episode; its uuid.
  std::string importAndPlayPartly(const BWPodcast& p, const RWPodcastFeed& feed, const std::string& title) {
    manager().updatePodcast(p, feed);
    save();
    BWEpisode e = byTitle(p, title);
    e.setPlayState(BWEpisode::kPartiallyPlayed, true, 1);
    save();
    return e.uuid();
  }
  double now = plat::Clock::referenceNow();
};

TEST_F(FeedImportTest, AFirstSubscriptionLeavesOnlyTheNewestMediaEpisodeUnplayedAndLaterOnesRaiseTheDarkCount) {
  run([&] {
    BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1/feeds/show.xml", "Show");
    p.setImporting(true);
    EXPECT_FALSE(manager().updatePodcast(p, makeFeed(3, now - 3600)));
    p.setImporting(false);
    save();
    auto list = episodes(p);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].title(), "Episode 3");
    EXPECT_TRUE(list[0].isUnplayed());
    EXPECT_TRUE(list[0].isNew());
    for (size_t i = 1; i < list.size(); ++i) {
      EXPECT_TRUE(list[i].isPlayed()) << i;
      EXPECT_TRUE(list[i].backCatalog()) << i;
      EXPECT_TRUE(list[i].suppressAutoDownload()) << i;
      EXPECT_EQ(list[i].episodeLevel(), static_cast<int64_t>(i));
    }
    EXPECT_EQ(p.darkCount(), 0);
    EXPECT_EQ(p.title(), "The show");
    EXPECT_EQ(p.imageURL(), "http://127.0.0.1/art/show.png");

    // Later: one item newer than the subscription, one back-filled older one.
    RWPodcastFeed later = makeFeed(3, now - 3600);
    RWPodcastFeedItem fresh = later.items[0];
    fresh.guid = std::string("show-fresh");
    fresh.title = std::string("Fresh");
    fresh.pubDate = now + 60;
    RWPodcastFeedItem old = later.items[2];
    old.guid = std::string("show-old");
    old.title = std::string("Old");
    old.pubDate = now - 86400.0 * 30;
    later.items.insert(later.items.begin(), fresh);
    later.items.push_back(old);
    manager().updatePodcast(p, later);
    save();
    EXPECT_EQ(p.darkCount(), 1);
    EXPECT_TRUE(byTitle(p, "Fresh").isUnplayed());
    EXPECT_TRUE(byTitle(p, "Fresh").isNew());
    EXPECT_TRUE(byTitle(p, "Old").isPlayed());
    EXPECT_TRUE(byTitle(p, "Old").backCatalog());
    EXPECT_EQ(episodes(p).front().title(), "Fresh");
  });
}

// A feed whose dates do not read (an ISO date in an RSS feed) gives items no
// date: nothing says they are older than the subscription, so one that shows
// up after it arrives as a new episode like a dated one, not played.
TEST_F(FeedImportTest, AnUndatedItemAfterTheSubscriptionArrivesUnplayedAndNew) {
  run([&] {
    BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1/feeds/undated.xml", "Undated");
    RWPodcastFeed feed = makeFeed(3, now - 3600, "undated");
    for (auto& item : feed.items) item.pubDate.reset();
    p.setImporting(true);
    manager().updatePodcast(p, feed);
    p.setImporting(false);
    save();
    // The first item stands as the newest; the others are back catalogue.
    for (const auto& e : episodes(p)) EXPECT_EQ(e.backCatalog(), e.title() != "Episode 3") << e.title();
    RWPodcastFeedItem fresh = feed.items[0];
    fresh.guid = std::string("undated-fresh");
    fresh.title = std::string("Fresh");
    feed.items.insert(feed.items.begin(), fresh);
    manager().updatePodcast(p, feed);
    save();
    BWEpisode arrived = byTitle(p, "Fresh");
    ASSERT_TRUE(arrived);
    EXPECT_TRUE(arrived.isUnplayed());
    EXPECT_TRUE(arrived.isNew());
    EXPECT_FALSE(arrived.backCatalog());
    EXPECT_EQ(p.darkCount(), 1);
    EXPECT_TRUE(byTitle(p, "Episode 2").isPlayed());
  });
}

// The newest media episode of a subscription arrives unplayed and new also
// when no item has a date after the reference date: none that reads, or an
// archive whose episodes all aired before 2001.
TEST_F(FeedImportTest, ASubscriptionWithoutADateAfter2001StillHasItsNewestEpisodeNew) {
  struct Case {
    const char* name;
    std::function<void(RWPodcastFeedItem&)> date;
  };
  const Case cases[] = {
      {"undated", [](RWPodcastFeedItem& item) { item.pubDate.reset(); }},
      {"archive", [](RWPodcastFeedItem& item) { *item.pubDate -= 86400.0 * 365 * 40; }},
  };
  for (const Case& c : cases) {
    run([&] {
      BWPodcast p = bw_testing::makePodcast(*ctx, join({"http://127.0.0.1/feeds/", c.name, ".xml"}), c.name);
      RWPodcastFeed feed = makeFeed(3, now - 3600, c.name);
      for (auto& item : feed.items) c.date(item);
      p.setImporting(true);
      manager().updatePodcast(p, feed);
      p.setImporting(false);
      save();
      std::vector<std::string> fresh;
      for (const auto& e : episodes(p))
        if (e.isUnplayed() && e.isNew()) fresh.push_back(e.title());
      EXPECT_EQ(fresh, std::vector<std::string>{"Episode 3"}) << c.name;
    });
  }
}

TEST_F(FeedImportTest, MatchingByGuidThenEnclosureWithParametersThenTitleAndNearestDate) {
  run([&] {
    BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1/feeds/m.xml", "M");
    BWEpisode byGuid = bw_testing::makeEpisode(*ctx, p, "G", now - 10, 0);
    BWEpisode byEnclosure = bw_testing::makeEpisode(*ctx, p, "E", now - 20, 1);
    byEnclosure.setGuid(std::nullopt);
    byEnclosure.setEnclosureURL(std::string("http://127.0.0.1/e.mp3?token=1"));
    BWEpisode first = bw_testing::makeEpisode(*ctx, p, "Twin", 1000.7, 2);
    BWEpisode second = bw_testing::makeEpisode(*ctx, p, "Twin", 999.8, 3);
    first.setGuid(std::nullopt);
    second.setGuid(std::nullopt);
    BWEpisode stolen = bw_testing::makeEpisode(*ctx, p, "S", now - 40, 4);
    save();
    auto cache = BWEpisodeUpdaterCache::episodeCacheWithPredicate(
        BWEpisodePredicate::predicateForAllEpisodesOnPodcastUuid(p.uuid()), *ctx);
    auto uuidOf = [](const plat::ValueRef& r) { return r ? r->entry("uuid")->str() : std::string("none"); };

    RWPodcastFeedItem g;
    g.guid = std::string("guid-G");
    g.enclosureURL = std::string("http://127.0.0.1/other.mp3");
    EXPECT_EQ(uuidOf(cache->searchCacheForFeedItem(g, *g.enclosureURL)), byGuid.uuid());
    RWPodcastFeedItem unknownGuid;  // a guid that misses is no match, whatever the enclosure
    unknownGuid.guid = std::string("new-guid");
    EXPECT_EQ(uuidOf(cache->searchCacheForFeedItem(unknownGuid, stolen.enclosureURL())), "none");
    RWPodcastFeedItem e;
    EXPECT_EQ(uuidOf(cache->searchCacheForFeedItem(e, "http://127.0.0.1/e.mp3?token=1")), byEnclosure.uuid());
    RWPodcastFeedItem t;
    t.title = std::string("<b>Twin</b>");
    t.pubDate = 900.0;  // 100.7 s and 99.8 s away: whole seconds 100 and 99
    EXPECT_EQ(uuidOf(cache->searchCacheForFeedItem(t, "http://127.0.0.1/t.mp3")), second.uuid());
    // 99.3 s and 100.2 s away: whole seconds 99 and 100.
    EXPECT_EQ(uuidOf(cache->episodeCacheItemForTitle("Twin", 1100.0)), first.uuid());
    EXPECT_EQ(uuidOf(cache->episodeCacheItemForTitle("Twin", 999.8)), second.uuid());
    auto left = cache->itemUuidsToDelete();
    ASSERT_EQ(left.size(), 2u);  // "S" and the first twin
  });
}

TEST_F(FeedImportTest, ATitleMatchPassesOverAStoredDateTooFarOffToCount) {
  run([&] {
    BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1/feeds/far.xml", "Far");
    BWEpisode near = bw_testing::makeEpisode(*ctx, p, "Twin", 1000.0, 0);
    near.setGuid(std::nullopt);
    for (double far : {1e300, -1e300, 1e19, HUGE_VAL}) {
      BWEpisode e = bw_testing::makeEpisode(*ctx, p, "Twin", far, 1);
      e.setGuid(std::nullopt);
    }
    save();
    auto cache = BWEpisodeUpdaterCache::episodeCacheWithPredicate(
        BWEpisodePredicate::predicateForAllEpisodesOnPodcastUuid(p.uuid()), *ctx);
    plat::ValueRef match = cache->episodeCacheItemForTitle("Twin", 900.0);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->entry("uuid")->str(), near.uuid());
  });
}

TEST_F(FeedImportTest, DepartedEpisodesAreMarkedAndComeBackWithTheirState) {
  run([&] {
    BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1/feeds/d.xml", "D");
    RWPodcastFeed feed = makeFeed(3, now - 3600, "d");
    const std::string uuid = importAndPlayPartly(p, feed, "Episode 2");
    RWPodcastFeed shorter = feed;
    shorter.items.erase(shorter.items.begin() + 1);
    manager().updatePodcast(p, shorter);
    save();
    EXPECT_TRUE(byTitle(p, "Episode 2").feedDeleted());
    EXPECT_EQ(byTitle(p, "Episode 2").episodeLevel(), 2);
    manager().updatePodcast(p, feed);
    save();
    BWEpisode back = byTitle(p, "Episode 2");
    EXPECT_EQ(back.uuid(), uuid);
    EXPECT_FALSE(back.feedDeleted());
    EXPECT_TRUE(back.isPartiallyPlayed());
    EXPECT_EQ(episodes(p).size(), 3u);
  });
}

// The deletion of an episode the feed dropped waits on the processor's queue;
// what happens to the episode before it runs decides whether it still goes.
TEST_F(FeedImportTest, AQueuedDeletionSparesAnEpisodeThatNoLongerQualifies) {
  enum Meanwhile { kListedAgain, kDownloaded, kStillGone };
  struct Case {
    const char* name;
    Meanwhile meanwhile;
    bool kept;
  };
  const Case cases[] = {
      {"listed", kListedAgain, true},
      {"fetched", kDownloaded, true},
      {"gone", kStillGone, false},
  };
  auto& processor = BWEpisodeDeletionProcessor::sharedInstance();
  processor.start();
  processor.workQueue()->sync([] {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BWPodcast p;
    RWPodcastFeed feed = makeFeed(3, now - 3600, c.name);
    RWPodcastFeed shorter = feed;
    shorter.items.erase(shorter.items.begin() + 1);
    std::string uuid;
    run([&] {
      p = bw_testing::makePodcast(*ctx, join({"http://127.0.0.1/feeds/", c.name, ".xml"}), c.name);
      manager().updatePodcast(p, feed);
      save();
      BWEpisode middle = byTitle(p, "Episode 2");
      uuid = middle.uuid();
      middle.setPlayState(BWEpisode::kPartiallyPlayed, true, 1);
      save();
    });
    // Holds the processor's queue; opened on every way out, so that the
    // processors can be stopped.
    struct Gate {
      std::promise<void> promise;
      bool open = false;
      void release() {
        if (!open) promise.set_value();
        open = true;
      }
      ~Gate() { release(); }
    } gate;
    processor.workQueue()->async([held = gate.promise.get_future().share()] { held.wait(); });
    run([&] {
      manager().updatePodcast(p, shorter);
      save();
      EXPECT_TRUE(byTitle(p, "Episode 2").feedDeleted());
    });
    // The observer has reported it, and the deletion waits behind the gate.
    ASSERT_EQ(processor.queryObserver()->uuids().count(uuid), 1u);
    run([&] {
      if (c.meanwhile == kListedAgain) manager().updatePodcast(p, feed);
      if (c.meanwhile == kDownloaded) byTitle(p, "Episode 2").setAssetURL(join({"file:///media/", c.name, ".mp3"}));
      if (c.meanwhile == kStillGone) manager().updatePodcast(p, shorter);
      save();
    });
    gate.release();
    processor.workQueue()->sync([] {});
    run([&] {
      BWEpisode e = BWEpisode::episodeForUuid(*ctx, uuid);
      EXPECT_EQ(static_cast<bool>(e), c.kept);
      EXPECT_EQ(BWEpisode::dictionaryForEpisodeUuid(*ctx, uuid) != nullptr, c.kept);
      if (e) {
        EXPECT_TRUE(e.isPartiallyPlayed());
      }
      EXPECT_EQ(episodes(p).size(), c.kept ? 3u : 2u);
    });
  }
}

TEST_F(FeedImportTest, AReimportOfAnUnchangedFeedChangesNothing) {
  run([&] {
    BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1/feeds/u.xml", "U");
    RWPodcastFeed feed = makeFeed(20, now - 3600, "u");
    manager().updatePodcast(p, feed);
    save();
    manager().updatePodcast(p, feed);
    EXPECT_FALSE(ctx->hasChanges());
    // One changed item changes one row.
    RWPodcastFeed changed = feed;
    changed.items[7].itemDescription = std::string("changed");
    std::vector<std::string> touched;
    auto token = plat::objectgraph::ObjectContext::addDidSaveObserver([&](const plat::objectgraph::SaveNotification& n) {
      for (const auto& o : n.updated) touched.push_back(o->entity().name());
    });
    manager().updatePodcast(p, changed);
    save();
    plat::objectgraph::ObjectContext::removeDidSaveObserver(token);
    EXPECT_EQ(touched, std::vector<std::string>{"BWEpisode"});
  });
}

TEST_F(FeedImportTest, AReimportWritesEachChangedFieldOfAnItemAndNoOtherRow) {
  using plat::Value;
  using plat::ValueRef;
  struct Case {
    const char* key;
    std::function<void(RWPodcastFeedItem&)> change;
    ValueRef stored;
    bool writtenBack = true;  // a track number of 0 is not written
  };
  const Case cases[] = {
      {"title", [](auto& i) { i.title = std::string("<b>The</b> M episode"); }, Value::string("The M episode")},
      {"cleanedTitle", [](auto& i) { i.title = std::string("The M: a new one"); }, Value::string("a new one")},
      {"itemDescription", [](auto& i) { i.itemDescription = std::string("<p>Other</p>"); },
       Value::string("<p>Other</p>")},
      {"itemDescriptionHasHTML", [](auto& i) { i.itemDescription = std::string("plain"); }, Value::boolean(false)},
      {"author", [](auto& i) { i.author = std::string("Guest"); }, Value::string("Guest")},
      {"byteSize", [](auto& i) { i.byteSize = 12345; }, Value::int64(12345)},
      {"uti", [](auto& i) { i.uti = std::string("public.video"); }, Value::string("public.movie")},
      {"video", [](auto& i) { i.uti = std::string("public.video"); }, Value::boolean(true)},
      {"mimeType", [](auto& i) { i.mimeType = std::string("audio/x-m4a"); }, Value::string("audio/x-m4a")},
      {"trackNum", [](auto& i) { i.trackNum = 9; }, Value::int64(9), false},
      {"duration", [](auto& i) { i.duration = 601.5; }, Value::float64(601.5)},
      {"explicit", [](auto& i) { i.isExplicit = true; }, Value::boolean(true)},
      {"enclosureURL", [](auto& i) { i.enclosureParameterString = std::string("token=2"); },
       Value::string("http://127.0.0.1/media/m-5.mp3?token=2")},
      {"pubDate", [](auto& i) { *i.pubDate += 30; }, nullptr},
  };
  run([&] {
    BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1/feeds/m.xml", "The M");
    RWPodcastFeed feed = makeFeed(8, now - 3600, "m");
    for (auto& item : feed.items) item.itemDescription = std::string("<p>About <b>it</b></p>");
    manager().updatePodcast(p, feed);
    save();
    const std::string uuid = byTitle(p, "Episode 5").uuid();
    std::vector<std::string> touched;
    auto token = plat::objectgraph::ObjectContext::addDidSaveObserver([&](const plat::objectgraph::SaveNotification& n) {
      // (A changed date also changes the podcast's rhythm.)
      for (const auto& o : n.updated)
        if (o->entity().name() == BWEpisode::kEntityName) touched.push_back(o->stringValue("uuid"));
    });
    const std::vector<std::string> justThatEpisode = {uuid};
    for (const auto& c : cases) {
      RWPodcastFeed changed = feed;
      c.change(changed.items[3]);
      touched.clear();
      manager().updatePodcast(p, changed);
      save();
      EXPECT_EQ(touched, justThatEpisode) << c.key;
      ValueRef row = BWEpisode::dictionaryForEpisodeUuid(*ctx, uuid);
      ASSERT_TRUE(row) << c.key;
      ValueRef expected = c.stored ? c.stored : Value::date(*changed.items[3].pubDate);
      ValueRef got = row->entry(c.key);
      EXPECT_TRUE(got && got->equals(*expected)) << c.key;
      // And back.
      touched.clear();
      manager().updatePodcast(p, feed);
      save();
      EXPECT_EQ(touched, c.writtenBack ? justThatEpisode : std::vector<std::string>{}) << c.key << " back";
    }
    plat::objectgraph::ObjectContext::removeDidSaveObserver(token);

    // The last item leaves and comes back at the same level.
    RWPodcastFeed shorter = feed;
    shorter.items.pop_back();
    manager().updatePodcast(p, shorter);
    save();
    EXPECT_TRUE(byTitle(p, "Episode 1").feedDeleted());
    manager().updatePodcast(p, feed);
    save();
    EXPECT_FALSE(BWEpisode::dictionaryForEpisodeUuid(*ctx, byTitle(p, "Episode 1").uuid())->entry("feedDeleted")->boolValue());

    // Unsaved changes of this context are what the import compares with.
    BWEpisode loaded = byTitle(p, "Episode 3");
    loaded.setBoolean("feedDeleted", true);
    loaded.setEpisodeLevel(99);
    manager().updatePodcast(p, feed);
    EXPECT_FALSE(loaded.feedDeleted());
    EXPECT_EQ(loaded.episodeLevel(), 5);
    EXPECT_EQ(episodes(p).size(), 8u);
  });
}

TEST_F(FeedImportTest, OnlyAnHttpNewFeedUrlIsTakenAndAFeedWithoutImageClearsTheAddress) {
  run([&] {
    BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1/feeds/n.xml", "N");
    RWPodcastFeed feed = makeFeed(1, now, "n");
    feed.updatedFeedURL = std::string("file:///etc/passwd");
    EXPECT_FALSE(manager().updatePodcast(p, feed));
    EXPECT_EQ(p.updatedFeedURL(), "");
    feed.updatedFeedURL = std::string("https://127.0.0.1/moved.xml");
    EXPECT_TRUE(manager().updatePodcast(p, feed));
    EXPECT_EQ(p.updatedFeedURL(), "https://127.0.0.1/moved.xml");
    EXPECT_FALSE(manager().updatePodcast(p, feed));
    p.setNeedsArtworkUpdate(false);
    feed.imageURL.reset();
    feed.globalImageURL.reset();
    manager().updatePodcast(p, feed);
    EXPECT_EQ(p.imageURL(), "");
    EXPECT_FALSE(p.needsArtworkUpdate());
  });
}

TEST(FeedRhythm, MeanGapAndSampleStandardDeviation) {
  struct Case {
    std::vector<double> dates;
    double average, deviation;
  };
  const Case cases[] = {
      {{1000}, 0, 0},
      {{1000, 400}, 600, 0},
      {{1000, 900, 600}, 200, std::sqrt(20000.0)},
  };
  for (const auto& c : cases) {
    std::vector<RWPodcastFeedItem> items(c.dates.size());
    std::vector<const RWPodcastFeedItem*> pointers;
    for (size_t i = 0; i < c.dates.size(); ++i) {
      items[i].pubDate = c.dates[i];
      pointers.push_back(&items[i]);
    }
    double sd = -1, avg = -1;
    BWBaseFeedManager::standardDeviationForEpisodes(pointers, sd, avg);
    EXPECT_DOUBLE_EQ(avg, c.average) << c.dates.size();
    EXPECT_NEAR(sd, c.deviation, 1e-9) << c.dates.size();
  }
}

// A feed-hash file that is there but does not read leaves the table empty,
// with a record naming the file; only a missing file says nothing.
TEST_F(FeedImportTest, AHashFileThatCannotBeReadIsLoggedWithItsPath) {
  const std::string path = BWBaseFeedManager::metadataPath();
  ASSERT_FALSE(path.empty());
  auto states = rw_testing::storedFileStates();
  states.push_back({"no dictionary", [](const std::string& p) {
    std::ofstream(p) << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><array/></plist>)";
  }, true});
  const auto out = rw_testing::loadInEachState(path, states, [](const rw_testing::StoredFileState& state) {
    BWBaseFeedManager::resetForTesting();
    EXPECT_FALSE(BWBaseFeedManager::metadataForPodcastUuid("show")) << state.what;
  });
  BWBaseFeedManager::resetForTesting();
  for (size_t i = 0; i < states.size(); ++i)
    EXPECT_EQ(out[i].find(path) != std::string::npos, states[i].damaged) << states[i].what << ": " << out[i];
}

TEST(FeedHash, UpperCaseMd5OfTheRawBody) {
  EXPECT_EQ(BWBaseFeedManager::feedHash("abc"), "900150983CD24FB0D6963F7D28E17F72");
}

// Gone episodes are deleted unless downloaded: a feed whose every item lost
// its enclosure (a broken or gated feed) must not take the library with it.
TEST_F(FeedImportTest, AFeedWithoutAnyImportableItemMarksNothingGone) {
  run([&] {
    BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1/feeds/bare.xml", "Bare");
    RWPodcastFeed feed = makeFeed(5, now - 7200, "bare");
    manager().updatePodcast(p, feed);
    save();
    for (auto& item : feed.items) item.enclosureURL.reset();
    manager().updatePodcast(p, feed);
    save();
    EXPECT_EQ(live(p), 5u);
  });
}

// An item the feed still lists but without its media (an emptied enclosure, a
// gated episode) names its episode by its guid: the episode has not left the
// feed, so it is not marked for deletion, and keeps its play state; it is
// marked once the item itself is gone.
TEST_F(FeedImportTest, AListedItemWithoutItsEnclosureKeepsItsEpisode) {
  run([&] {
    BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1/feeds/gated.xml", "Gated");
    RWPodcastFeed feed = makeFeed(4, now - 7200, "gated");
    const std::string uuid = importAndPlayPartly(p, feed, "Episode 2");
    RWPodcastFeed stripped = feed;
    stripped.items[2].enclosureURL.reset();
    manager().updatePodcast(p, stripped);
    save();
    BWEpisode kept = byTitle(p, "Episode 2");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept.uuid(), uuid);
    EXPECT_FALSE(kept.feedDeleted());
    EXPECT_TRUE(kept.isPartiallyPlayed());
    EXPECT_EQ(live(p), 4u);
    // It keeps its place in the feed, which an episode limit counts.
    EXPECT_EQ(kept.episodeLevel(), 2);
    EXPECT_EQ(byTitle(p, "Episode 1").episodeLevel(), 3);
    RWPodcastFeed without = feed;
    without.items.erase(without.items.begin() + 2);
    manager().updatePodcast(p, without);
    save();
    EXPECT_TRUE(byTitle(p, "Episode 2").feedDeleted());
    EXPECT_EQ(live(p), 3u);
    // Listed again, still without its media: the same episode is back in its place, its play state kept.
    manager().updatePodcast(p, stripped);
    save();
    BWEpisode back = byTitle(p, "Episode 2");
    ASSERT_TRUE(back);
    EXPECT_EQ(back.uuid(), uuid);
    EXPECT_FALSE(back.feedDeleted());
    EXPECT_TRUE(back.isPartiallyPlayed());
    EXPECT_EQ(back.episodeLevel(), 2);
    EXPECT_EQ(live(p), 4u);
  });
}

// podcastForFeedUrl finds one podcast per address, so a feed naming another
// subscription's address as its new one would take over that one's updates.
TEST_F(FeedImportTest, ANewFeedUrlThatAnotherPodcastHasIsIgnored) {
  run([&] {
    const std::string ownedUrl = "http://127.0.0.1/feeds/owned.xml";
    BWPodcast owner = bw_testing::makePodcast(*ctx, ownedUrl, "Owner");
    manager().updatePodcast(owner, makeFeed(3, now - 7200, "owner"));
    BWPodcast other = bw_testing::makePodcast(*ctx, "http://127.0.0.1/feeds/other.xml", "Other");
    manager().updatePodcast(other, makeFeed(3, now - 7200, "other"));
    save();
    RWPodcastFeed moving = makeFeed(3, now - 7200, "other");
    moving.updatedFeedURL = ownedUrl;
    manager().updatePodcast(other, moving);
    save();
    EXPECT_NE(other.updatedFeedURL(), ownedUrl);
    BWPodcast target = BWPodcast::podcastForFeedUrl(*ctx, ownedUrl);
    ASSERT_TRUE(target);
    EXPECT_EQ(target.uuid(), owner.uuid());
    manager().updatePodcast(target, makeFeed(4, now - 60, "owner"));
    save();
    EXPECT_EQ(live(owner), 4u);
    EXPECT_EQ(live(other), 3u);
  });
}

// One guid twice in a feed names one episode (the first, newest item's): two
// would split its play state, and the next import would mark one gone.
TEST_F(FeedImportTest, AGuidTheFeedRepeatsMakesOneEpisode) {
  run([&] {
    BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1/feeds/dup.xml", "Dup");
    RWPodcastFeed feed = makeFeed(3, now - 7200, "dup");
    RWPodcastFeedItem again = feed.items[0];
    again.pubDate = *again.pubDate - 60;
    again.enclosureURL = std::string("http://127.0.0.1/media/dup-3-mirror.mp3");
    feed.items.insert(feed.items.begin() + 1, again);
    manager().updatePodcast(p, feed);
    save();
    std::vector<BWEpisode> named;
    for (const auto& e : episodes(p))
      if (e.string("guid") == "dup-3") named.push_back(e);
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0].enclosureURL(), *feed.items[0].enclosureURL);
    named[0].setPlayState(BWEpisode::kPartiallyPlayed, true, 1);
    save();
    feed.items.back().itemDescription = std::string("changed");
    manager().updatePodcast(p, feed);
    save();
    EXPECT_FALSE(named[0].feedDeleted());
    EXPECT_EQ(live(p), 3u);
  });
}

// Items without guids that share a title: each keeps its own episode. A
// title is matched only among the episodes no item claims by its enclosure,
// so a new item of a repeated title is not folded into a listed one.
TEST_F(FeedImportTest, GuidlessItemsOfOneTitleEachKeepTheirEpisode) {
  run([&] {
    BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1/feeds/daily.xml", "Daily");
    auto item = [&](const std::string& media, double date) {
      RWPodcastFeedItem i;
      i.title = std::string("Daily news");
      i.pubDate = date;
      i.enclosureURL = join({"http://127.0.0.1/media/", media, ".mp3"});
      i.uti = std::string("public.audio");
      return i;
    };
    auto withEnclosure = [&](const std::string& media) {
      for (const auto& e : episodes(p))
        if (e.enclosureURL() == join({"http://127.0.0.1/media/", media, ".mp3"})) return e;
      return BWEpisode();
    };
    RWPodcastFeed feed;
    feed.title = std::string("Daily");
    feed.items = {item("b", now - 2 * 86400), item("a", now - 3 * 86400)};
    manager().updatePodcast(p, feed);
    save();
    ASSERT_EQ(live(p), 2u);
    const std::string a = withEnclosure("a").uuid(), b = withEnclosure("b").uuid();
    withEnclosure("b").setPlayState(BWEpisode::kPartiallyPlayed, true, 1);
    save();

    // A newer item of the same title arrives.
    feed.items.insert(feed.items.begin(), item("c", now + 60));
    manager().updatePodcast(p, feed);
    save();
    EXPECT_EQ(live(p), 3u);
    ASSERT_TRUE(withEnclosure("c"));
    EXPECT_TRUE(withEnclosure("c").isNew());
    EXPECT_EQ(withEnclosure("b").uuid(), b);
    EXPECT_TRUE(withEnclosure("b").isPartiallyPlayed());
    EXPECT_EQ(withEnclosure("a").uuid(), a);

    // An item whose enclosure moved still finds its episode by the title.
    feed.items[2].enclosureURL = std::string("http://127.0.0.1/media/a2.mp3");
    manager().updatePodcast(p, feed);
    save();
    EXPECT_EQ(episodes(p).size(), 3u);
    EXPECT_EQ(withEnclosure("a2").uuid(), a);
    EXPECT_EQ(withEnclosure("b").uuid(), b);
  });
}

// Items that share one enclosure: a guid-less one takes the episode its
// enclosure names only when no item claims that episode by its guid, and of
// several episodes of the enclosure the one of its title. Each item keeps its
// own episode and play state over re-imports.
TEST_F(FeedImportTest, ItemsSharingAnEnclosureEachKeepTheirEpisode) {
  run([&] {
    BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1/feeds/share.xml", "Share");
    auto item = [&](std::optional<std::string> guid, const std::string& title, double date) {
      RWPodcastFeedItem i;
      i.guid = std::move(guid);
      i.title = title;
      i.pubDate = date;
      i.enclosureURL = std::string("http://127.0.0.1/media/trailer.mp3");
      i.uti = std::string("public.audio");
      return i;
    };
    RWPodcastFeed feed;
    feed.title = std::string("Share");
    feed.items = {item(std::string("share-1"), "Pilot", now - 86400), item(std::nullopt, "Trailer", now - 2 * 86400),
                  item(std::nullopt, "Teaser", now - 3 * 86400)};
    manager().updatePodcast(p, feed);
    save();
    ASSERT_EQ(live(p), 3u);
    std::map<std::string, std::string> uuids;
    for (const auto& e : episodes(p)) uuids[e.title()] = e.uuid();
    byTitle(p, "Pilot").setPlayState(BWEpisode::kPartiallyPlayed, true, 1);
    byTitle(p, "Teaser").setPlayState(BWEpisode::kPartiallyPlayed, true, 1);
    save();
    for (int round = 0; round < 2; ++round) {
      feed.items[0].itemDescription = join({"round ", std::to_string(round)});
      manager().updatePodcast(p, feed);
      save();
      ASSERT_EQ(episodes(p).size(), 3u) << round;
      EXPECT_EQ(live(p), 3u) << round;
      for (const auto& [title, uuid] : uuids) EXPECT_EQ(byTitle(p, title).uuid(), uuid) << title << " " << round;
      EXPECT_EQ(byTitle(p, "Pilot").string("guid"), "share-1") << round;
      EXPECT_TRUE(byTitle(p, "Pilot").isPartiallyPlayed()) << round;
      EXPECT_TRUE(byTitle(p, "Teaser").isPartiallyPlayed()) << round;
    }
  });
}

// The dark count also comes from the account's other devices: one at the top
// of its range stays there when another new episode arrives.
TEST_F(FeedImportTest, ANewEpisodeKeepsADarkCountAtTheTopOfItsRange) {
  run([&] {
    BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1/feeds/dark.xml", "Dark");
    manager().updatePodcast(p, makeFeed(2, now - 7200, "dark"));
    p.setInt64("darkCount", std::numeric_limits<int64_t>::max());
    save();
    RWPodcastFeed later = makeFeed(3, now + 60, "dark");
    manager().updatePodcast(p, later);
    save();
    EXPECT_TRUE(byTitle(p, "Episode 3").isUnplayed());
    EXPECT_EQ(p.darkCount(), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(p.int64("darkCountLocal"), std::numeric_limits<int64_t>::max());
  });
}

// A feed without guids names its items by their media URL, a private feed's
// with its login and token: the metrics file, kept in the clear, holds that
// URL without them.
TEST_F(FeedImportTest, AnImportedEpisodeIsRecordedWithoutTheLoginOrTokenOfItsMediaUrl) {
  auto metrics = std::make_shared<RWMetricsController>("feeds");
  RWMetrics::setMetricsController(metrics);
  RWMetrics::enable();
  struct Case {
    const char* enclosure;
    const char* parameters;
    const char* shown;
  };
  const Case cases[] = {
      {"http://listener:s3cret@127.0.0.1/media/p-2.mp3", "token=abc123&user=listener",
       "http://127.0.0.1/media/p-2.mp3?token=&user="},
      {"https://127.0.0.1/media/p-1.mp3", "key=k9z", "https://127.0.0.1/media/p-1.mp3?key="},
  };
  RWPodcastFeed feed = makeFeed(3, now - 3600, "p");
  for (size_t i = 0; i < std::size(cases); ++i) {
    RWPodcastFeedItem& item = feed.items[i + 1];
    item.enclosureURL = std::string(cases[i].enclosure);
    item.enclosureParameterString = std::string(cases[i].parameters);
    // What the parser names an item without a guid.
    item.guid = join({cases[i].enclosure, "?", cases[i].parameters});
  }
  run([&] {
    BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1/feeds/p.xml", "P");
    manager().updatePodcast(p, feed);
    save();
  });
  std::map<std::string, std::string> shown;  // title to recorded guid
  std::ifstream in(metrics->path());
  for (std::string line; std::getline(in, line);) {
    EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    EXPECT_EQ(line.find("abc123"), std::string::npos) << line;
    EXPECT_EQ(line.find("k9z"), std::string::npos) << line;
    auto v = plat::json::parse(line);
    if (!v.ok() || !(*v)->entry("action") || (*v)->entry("action")->str() != "feed_update_import_episode") continue;
    plat::ValueRef data = (*v)->entry("data");
    shown[data->entry("title")->str()] = data->entry("guid")->str();
  }
  EXPECT_EQ(shown["Episode 3"], "p-3");
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(shown[feed.items[i + 1].title.value()], cases[i].shown);
}

// A started update and a failed one are recorded with the podcast's settings,
// the moment of its last update among them: a record the metrics file cannot
// hold (a date) was dropped whole.
TEST_F(FeedImportTest, AStartedAndAFailedUpdateAreRecordedWithThePodcastsSettings) {
  auto metrics = std::make_shared<RWMetricsController>("updates");
  RWMetrics::setMetricsController(metrics);
  RWMetrics::enable();
  // Nothing listens there: the download fails at once.
  const std::string url = "http://127.0.0.1:9/feeds/recorded.xml";
  std::string uuid;
  run([&] {
    BWPodcast p = bw_testing::makePodcast(*ctx, url, "Recorded");
    p.setDate("updatedDate", 1000);
    uuid = p.uuid();
    save();
  });
  auto& updates = BWFeedUpdateManager::sharedInstance();
  ASSERT_TRUE(updates._updatePodcastWithUUID(uuid, true, false));
  ASSERT_TRUE(eventually([&] { return !BWBaseFeedManager::isUpdatingFeedUrl(url); }));
  auto session = plat::URLSession::create(plat::URLSessionConfiguration::defaultSessionConfiguration(), updates,
                                          plat::OperationQueue::create("FeedImportTest"));
  BWBaseFeedManager::didStartUpdatingFeedUrl(url);
  updates.taskDidFailWithError(*session->downloadTaskWithURL(url), std::nullopt, 404);
  run([] {});  // the failures' records are made on this context
  std::map<std::string, std::vector<plat::ValueRef>> recorded;  // action to data
  std::ifstream in(metrics->path());
  for (std::string line; std::getline(in, line);) {
    auto v = plat::json::parse(line);
    if (v.ok() && (*v)->entry("action")) recorded[(*v)->entry("action")->str()].push_back((*v)->entry("data"));
  }
  auto settingsOf = [](const plat::ValueRef& data) -> plat::ValueRef {
    plat::ValueRef podcast = data ? data->entry("podcast") : nullptr;
    return podcast ? podcast->entry("settings") : nullptr;
  };
  ASSERT_EQ(recorded["feed_update_podcast"].size(), 1u);
  const plat::ValueRef started = recorded["feed_update_podcast"][0];
  EXPECT_TRUE(started->entry("userInitiated")->boolValue());
  EXPECT_FALSE(started->entry("backgroundFetch")->boolValue());
  ASSERT_TRUE(settingsOf(started));
  double updated = 0;
  EXPECT_TRUE(settingsOf(started)->entry("updatedDate")->numberAs(updated));
  EXPECT_EQ(updated, 1000);
  // The refused connection, then the 404.
  ASSERT_EQ(recorded["feed_update_error"].size(), 2u);
  EXPECT_TRUE(recorded["feed_update_error"][0]->entry("error"));
  int64_t status = 0;
  EXPECT_TRUE(recorded["feed_update_error"][1]->entry("status_code")->numberAs(status));
  EXPECT_EQ(status, 404);
  EXPECT_TRUE(settingsOf(recorded["feed_update_error"][1]));
}

// Two downloads ending at once on two delegate threads: the batch's end is
// told once, after both ends.
TEST(FeedUpdatingSet, TheBatchEndsOnceAfterTheEndOfItsLastDownload) {
  // What earlier tests posted is delivered before this one listens.
  std::atomic<bool> earlier{false};
  plat::SerialQueue::main()->async([&] { earlier = true; });
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return earlier.load(); }));
  std::mutex mutex;
  std::vector<std::string> told;  // "end <url>" or "all", in posting order
  auto& center = plat::LocalNotificationCenter::shared();
  auto ends = center.addObserver(BWBaseFeedManager::kDidEndUpdatingFeedNotification,
                                 [&](const std::string&, const plat::ValueRef& info) {
                                   std::lock_guard<std::mutex> g(mutex);
                                   told.push_back(join({"end ", info->entry(BWBaseFeedManager::kFeedUrlKey)->str()}));
                                 });
  auto all = center.addObserver(BWBaseFeedManager::kDidEndUpdatingAllFeedsNotification,
                                [&](const std::string&, const plat::ValueRef&) {
                                  std::lock_guard<std::mutex> g(mutex);
                                  told.push_back("all");
                                });
  constexpr int kRounds = 300;
  for (int round = 0; round < kRounds; ++round) {
    const std::string a = join({"http://127.0.0.1/a/", std::to_string(round)});
    const std::string b = join({"http://127.0.0.1/b/", std::to_string(round)});
    BWBaseFeedManager::didStartUpdatingFeedUrl(a);
    BWBaseFeedManager::didStartUpdatingFeedUrl(b);
    std::atomic<int> ready{0};
    // Both threads let go together, to end their downloads at one moment.
    auto finish = [&](const std::string& url) {
      ++ready;
      while (ready.load() < 2) std::this_thread::yield();
      BWBaseFeedManager::didFinishUpdatingFeedUrl(url);
    };
    std::thread first(finish, a), second(finish, b);
    first.join();
    second.join();
  }
  std::atomic<bool> drained{false};
  plat::SerialQueue::main()->async([&] { drained = true; });
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return drained.load(); }));
  center.removeObserver(ends);
  center.removeObserver(all);
  std::lock_guard<std::mutex> g(mutex);
  ASSERT_EQ(told.size(), 3u * kRounds);
  for (size_t i = 0; i < told.size(); i += 3) {
    const bool ends = told[i].rfind("end ", 0) == 0 && told[i + 1].rfind("end ", 0) == 0;
    ASSERT_TRUE(ends && told[i + 2] == "all") << "round " << i / 3 << ": " << told[i] << ", " << told[i + 1] << ", "
                                              << told[i + 2];
  }
}

}  // namespace
