/*
 * Drives the store updater end to end against a simulated store and checks which ids, URLs and
 * check dates land in the library. The fixture makes one podcast with four episodes, each in a
 * different id state, and points the store bag at the simulator. Updates run on the updater's own
 * queue and answers arrive later, so a test that expects a match polls for it, while one that
 * expects no request drains the queue and compares the simulator's log. The last test calls the id
 * functions directly, with no store involved.
 */
#include "podcasts/Source/Classes/Store/BWStoreInfoUpdater.h"

#include <gtest/gtest.h>

#include "platform/clock/Clock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/store/testing/StoreSimulator.h"
#include "platform/testing/Eventually.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Store/BWStoreBag.h"
#include "podcasts/Externals/DORovavAdiz/RWBaseStoreService.h"
#include "podcasts/Externals/DORovavAdiz/RWContentLookupService.h"

namespace {

// The offset between the two id schemes: the store's K + 102 is kept in the library as 102.
constexpr int64_t K = 1000000000000;
constexpr double kDay = 86400;

class BWStoreInfoUpdaterTest : public bw_testing::LibraryContextTest {
 protected:
  void SetUp() override {
    LibraryContextTest::SetUp();
    // Each catalog episode can match in one way only. The first has a guid but a media URL (x.mp3)
    // meant to fit no library episode; the second has no guid, so its URL must do.
    sim.control(R"({"catalog": [{"feedUrl": "http://127.0.0.1:1/old.xml", "collectionId": 4242,
        "collectionName": "Morning Notes", "episodes": [
          {"id": 1000000000101, "guid": "guid-a", "url": "http://127.0.0.1/x.mp3"},
          {"id": 1000000000102, "url": "http://127.0.0.1/b.mp3"}]}]})");
    auto bag = plat::Value::dictionary();
    bag->setEntry("library-link", plat::Value::string(sim.url("/library-link")));
    bag->setEntry("podcast-lookup-url", plat::Value::string(sim.url("/lookup")));
    BWStoreBag::sharedInstance().setBag(bag);
    RWBaseStoreService::setStoreBag(bag);
    run([&] {
      BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1:1/old.xml", "Morning Notes");
      // The catalog knows only old.xml, so a link request for this newer URL finds nothing and the
      // old one has to be tried next.
      p.setString("updatedFeedURL", "http://127.0.0.1:1/new.xml");
      uuid = p.uuid();
      // Tests address these by position: 0 is matched by guid, 1 by media URL, 2 has an id already
      // and 3 stays unmatched.
      for (const char* title : {"a", "b", "c", "d"}) episodes.push_back(bw_testing::makeEpisode(*ctx, p, title, 0, 0).uuid());
      BWEpisode::episodeForUuid(*ctx, episodes[2]).setInt64("storeTrackId", K + 42);  // has an id
      BWEpisode::episodeForUuid(*ctx, episodes[3]).setInt64("storeTrackId", K);       // the extended 0: lacks one
      save();
    });
  }

  // A negative daysAgo puts the stamp in the future.
  void setPodcastCheck(double daysAgo) {
    run([&] {
      BWPodcast::podcastForUuid(*ctx, uuid).setDate("lastStorePodcastInfoCheckDate",
                                                    plat::Clock::referenceNow() - daysAgo * kDay);
      save();
    });
  }
  // Returns the stored number unconverted, so K + 42 and 42 stay distinct. The object is refreshed
  // first, because ctx may still hold the value from before the updater's save.
  int64_t trackId(size_t i) {
    int64_t id = -1;
    run([&] {
      BWEpisode e = BWEpisode::episodeForUuid(*ctx, episodes[i]);
      ctx->refreshObject(e.object(), false);
      id = e.storeTrackId();
    });
    return id;
  }
  // An empty block run synchronously on a serial queue returns only after the work queued before
  // it has finished.
  void drainUpdates() { BWStoreInfoUpdater::sharedInstance().updateOperationQueue()->sync([] {}); }

  plat::testing::StoreSimulator sim;
  std::string uuid;
  std::vector<std::string> episodes;
};

TEST_F(BWStoreInfoUpdaterTest, LinksAPodcastOnceAWeekThenMatchesEpisodesByGuidThenByMediaURL) {
  setPodcastCheck(6);
  BWStoreInfoUpdater::updateStoreInfoForPodcast(uuid);
  drainUpdates();
  EXPECT_EQ(sim.requests(), "");  // checked 6 days ago: left alone

  // 8 days is 691200 seconds, past the 604800 of the weekly limit; the 6 days above were 518400.
  setPodcastCheck(8);
  BWStoreInfoUpdater::updateStoreInfoForPodcast(uuid);
  // Episode 1 is the one to wait for: its match needs the episode lookup, the last request of the
  // chain, so the guid match is already done by then.
  ASSERT_TRUE(plat::testing::eventually([&] { return trackId(1) == 102; })) << sim.requests();
  EXPECT_EQ(trackId(0), 101);  // by guid
  EXPECT_EQ(trackId(2), K + 42);  // had one: untouched
  EXPECT_EQ(trackId(3), K);       // nothing in the store for it
  run([&] {
    BWPodcast p = BWPodcast::podcastForUuid(*ctx, uuid);
    ctx->refreshObject(p.object(), false);
    EXPECT_EQ(p.storeCollectionId(), 4242);
    EXPECT_EQ(p.optionalString("storeCleanURL"), sim.url("/podcast/id4242"));
    EXPECT_EQ(p.optionalString("storeShortURL"), sim.url("/p/4242"));
    EXPECT_GT(p.date("lastStoreEpisodesInfoCheckDate"), plat::Clock::referenceNow() - 600);
  });
  // The new feed first, then the old one; the podcast lookup; the episode lookup of the id without a guid.
  const std::string log = sim.requests();
  const size_t linkNew = log.find(R"("podcastUrl": "http://127.0.0.1:1/new.xml")");
  const size_t linkOld = log.find(R"("podcastUrl": "http://127.0.0.1:1/old.xml")");
  const size_t podcastLookup = log.find(R"({"id": "4242", "p": "product"})");
  const size_t episodeLookup = log.find(R"({"id": "1000000000102", "p": "podcast-product"})");
  // Presence is asserted before order, since npos is the largest size_t and a missing later
  // request would pass the "less than" checks.
  ASSERT_NE(linkNew, std::string::npos) << log;
  ASSERT_NE(linkOld, std::string::npos) << log;
  ASSERT_NE(podcastLookup, std::string::npos) << log;
  ASSERT_NE(episodeLookup, std::string::npos) << log;
  EXPECT_LT(linkNew, linkOld);
  EXPECT_LT(linkOld, podcastLookup);
  EXPECT_LT(podcastLookup, episodeLookup);

  // Inside both limits nothing more is asked.
  const size_t before = sim.requests().size();
  BWStoreInfoUpdater::updateStoreInfoForPodcast(uuid);
  drainUpdates();
  EXPECT_EQ(sim.requests().size(), before);
}

TEST_F(BWStoreInfoUpdaterTest, ChecksStampedAheadOfNowAfterAClockSetBackAreDue) {
  // The time since this check is -3600 seconds, which is below a week, so comparing the elapsed
  // time with the limit alone would skip the podcast until the clock caught up.
  setPodcastCheck(-1.0 / 24);  // an hour ahead: checked before the clock was set back
  BWStoreInfoUpdater::updateStoreInfoForPodcast(uuid);
  ASSERT_TRUE(plat::testing::eventually([&] { return trackId(1) == 102; })) << sim.requests();

  // Linked; both checks an hour ahead of now and an episode that lost its id.
  run([&] {
    BWPodcast p = BWPodcast::podcastForUuid(*ctx, uuid);
    for (const char* key : {"lastStorePodcastInfoCheckDate", "lastStoreEpisodesInfoCheckDate"})
      p.setDate(key, plat::Clock::referenceNow() + 3600);
    // Clearing the id makes the 102 awaited below proof of a second match, not a leftover of the
    // first.
    BWEpisode::episodeForUuid(*ctx, episodes[1]).setInt64("storeTrackId", 0);
    save();
  });
  BWStoreInfoUpdater::updateStoreInfoForPodcast(uuid);
  // Matched by media URL, the lookup's last step.
  EXPECT_TRUE(plat::testing::eventually([&] { return trackId(1) == 102; })) << sim.requests();
}

TEST_F(BWStoreInfoUpdaterTest, EpisodesBeyondOneLookupAreMatchedByMediaURL) {
  // More episodes without a guid match than one lookup takes.
  const size_t count = RWContentLookupService::kMaxIds + 50;
  std::string catalog = R"({"catalog": [{"feedUrl": "http://127.0.0.1:1/long.xml", "collectionId": 5151,
      "collectionName": "Long Run", "episodes": [)";
  for (size_t i = 0; i < count; ++i) {
    if (i) catalog += ',';
    catalog.append(R"({"id": )").append(std::to_string(K + 1000 + int64_t(i)));
    catalog.append(R"(, "url": "http://127.0.0.1/long-)").append(std::to_string(i)).append(R"(.mp3"})");
  }
  sim.control(catalog + "]}]}");
  std::string longUuid;
  std::vector<std::string> longEpisodes;
  run([&] {
    BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1:1/long.xml", "Long Run");
    // With a store id already set, the podcast skips the library link and goes straight to the
    // lookup.
    p.setInt64("storeCollectionId", 5151);
    longUuid = p.uuid();
    for (size_t i = 0; i < count; ++i) {
      // The match depends on the fixture deriving the media URL from this title: "long-7" has to
      // meet the catalog's long-7.mp3.
      const std::string guid = std::string("long-").append(std::to_string(i));
      longEpisodes.push_back(bw_testing::makeEpisode(*ctx, p, guid, 0, 0).uuid());
    }
    save();
  });
  BWStoreInfoUpdater::updateStoreInfoForEpisodesAndPodcast(longUuid, true);
  // Counts episodes still without an id, stored as 0 or K. Each is refreshed and tested again,
  // because the query may list one by a value that ctx held before the updater saved.
  auto missing = [&] {
    size_t n = 0;
    run([&] {
      for (const BWEpisode& e : BWStoreInfoUpdater::episodesWithMissingZenoIdsForPodcast(longUuid, *ctx)) {
        ctx->refreshObject(e.object(), false);
        n += e.storeTrackId() == 0 || e.storeTrackId() == K;
      }
    });
    return n;
  };
  ASSERT_TRUE(plat::testing::eventually([&] { return missing() == 0; })) << missing() << " left";
  run([&] {
    BWEpisode last = BWEpisode::episodeForUuid(*ctx, longEpisodes.back());
    ctx->refreshObject(last.object(), false);
    // Entry i is K + 1000 + i in the catalog and 1000 + i in the library, so the last one ends at
    // 1000 + count - 1.
    EXPECT_EQ(last.storeTrackId(), 1000 + int64_t(count) - 1);
  });
}

TEST_F(BWStoreInfoUpdaterTest, IdsChangeEpisodesOnlyWhenPositive) {
  run([&] {
    BWEpisode a = BWEpisode::episodeForUuid(*ctx, episodes[0]);
    EXPECT_FALSE(BWStoreInfoUpdater::updateZenoId(std::nullopt, a));
    EXPECT_FALSE(BWStoreInfoUpdater::updateZenoId(0, a));
    EXPECT_FALSE(BWStoreInfoUpdater::updateZenoId(-5, a));
    EXPECT_EQ(a.storeTrackId(), 0);
    EXPECT_TRUE(BWStoreInfoUpdater::updateZenoId(K + 7, a));
    EXPECT_EQ(a.storeTrackId(), 7);
    // The same id again is no change, so the result is false although the id is valid.
    EXPECT_FALSE(BWStoreInfoUpdater::updateZenoId(7, a));
    BWEpisode c = BWEpisode::episodeForUuid(*ctx, episodes[2]);
    EXPECT_TRUE(BWStoreInfoUpdater::updateZenoId(42, c));  // the stored extended form is rewritten
    EXPECT_EQ(c.storeTrackId(), 42);
    // No save comes between the updates above and this query, so it has to see ctx's pending
    // changes: a now has 7 and c has 42, which leaves b (0) and d (K).
    auto missing = BWStoreInfoUpdater::episodesWithMissingZenoIdsForPodcast(uuid, *ctx);
    std::vector<std::string> titles;
    for (const auto& e : missing) titles.push_back(e.title());
    // Sorted because the test relies on no order from the query.
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"b", "d"}));
  });
}

}  // namespace
