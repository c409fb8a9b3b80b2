#include "podcasts/Source/Classes/Database/Updater/BWProcessorManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <thread>

#include "platform/clock/Clock.h"
#include "platform/clock/ManualClock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/files/Files.h"
#include "platform/media/testing/MediaFixtures.h"
#include "platform/notify/LocalNotificationCenter.h"
#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/testing/ScopedPlatformRoot.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Engine/RWAVPlayer.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Items/RWPlayerItem.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"
#include "podcasts/Source/Classes/Database/BWEpisodePredicate.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/Database/BWPodcastDerivedPropertyObserver.h"
#include "podcasts/Source/Classes/Database/BWPodcastPlaylistSettings.h"
#include "podcasts/Source/Classes/Database/Feed/BWBaseFeedManager.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Database/Updater/BWEpisodeDeletionProcessor.h"
#include "podcasts/Source/Classes/Database/Updater/BWFeedUpdateProcessor.h"
#include "podcasts/Source/Classes/Database/Updater/BWPlaylistIncludeAllProcessor.h"
#include "podcasts/Source/Classes/Database/Updater/BWPlaylistQueryManager.h"
#include "podcasts/Source/Classes/Utility/BWReachability.h"
#include "podcasts/Source/Classes/Utility/BWUserDefaults.h"

namespace {

using Ops = ManagedObjectContextBWAdditions;
using plat::testing::eventually;

// Stands in for every processor of the manager's map, counting the starts,
// from the sets started afresh; the entries are replaced by inert ones again
// when it goes.
struct RecordedProcessors {
  BWProcessorManager& manager = BWProcessorManager::sharedInstance();
  std::map<uint64_t, std::atomic<int>> starts;
  std::map<uint64_t, std::atomic<bool>> running;
  RecordedProcessors() {
    manager.resetStartedSetsForTesting();
    for (uint64_t bit = 1; bit <= 64; bit <<= 1) {
      starts[bit] = 0;
      running[bit] = false;
      manager.setEntryForTesting(bit, {[this, bit] { return running[bit].load(); },
                                       [this, bit] {
                                         // A slow start widens the race the serialisation closes.
                                         std::this_thread::yield();
                                         ++starts[bit];
                                         running[bit] = true;
                                       }});
    }
  }
  ~RecordedProcessors() {
    for (uint64_t bit = 1; bit <= 64; bit <<= 1) manager.setEntryForTesting(bit, {[] { return true; }, [] {}});
  }
  int total() {
    int n = 0;
    for (auto& [bit, count] : starts) n += count.load();
    return n;
  }
};

TEST(ProcessorManager, EachBitStartsOnceEvenFromThreeThreadsAndTheSetsReachTheirBits) {
  RecordedProcessors recorded;
  auto& manager = recorded.manager;
  auto& starts = recorded.starts;
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) threads.emplace_back([&] { manager.startProcessorsForFeedUpdates(); manager.startProcessors(1); });
  for (auto& t : threads) t.join();
  for (uint64_t bit = 1; bit <= 64; bit <<= 1) EXPECT_EQ(starts[bit].load(), (bit == 1 || bit == 32) ? 1 : 0) << bit;
  manager.startProcessorsForPlayback();
  for (uint64_t bit : {4, 8, 64}) EXPECT_EQ(starts[bit].load(), 1) << bit;
  EXPECT_EQ(starts[2].load(), 0);
  EXPECT_EQ(starts[16].load(), 0);
  manager.startAllProcessors();
  for (uint64_t bit = 1; bit <= 64; bit <<= 1) EXPECT_EQ(starts[bit].load(), 1) << bit;
}

// A real engine, headless, playing a real file: the first state
// change it reports while playing starts the playback set, once; a state
// change heard while paused starts nothing.
TEST(ProcessorManager, TheEnginePlayingStartsThePlaybackSetOnce) {
  plat::testing::ScopedPlatformRoot root;
  rw_testing::useBuildTreeMainBundle();
  plat::prefs::resetCacheForTesting();
  RecordedProcessors recorded;
  auto& manager = recorded.manager;
  auto& starts = recorded.starts;
  auto total = [&] { return recorded.total(); };

  RWAVPlayer::Options options;
  options.headless = true;
  options.fileRoots = {plat::media::testing::mediaFixtures()};
  // An engine of the test's own, so that it is torn down before the process ends.
  auto owned = RWAVPlayer::createForTesting(options);
  RWAVPlayer& engine = *owned;
  manager.setPlayerForTesting(&engine);
  auto item = std::make_shared<RWPlayerItem>(plat::media::testing::mediaFixture("short.mp3"));
  engine.setCurrentItem(item);
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return engine.currentItem() == item; }));

  // Heard while the engine is paused.
  ASSERT_EQ(engine.state(), RWAVPlayer::kPaused);
  plat::LocalNotificationCenter::shared().post(RWAVPlayer::kNotificationDidStateChange);
  EXPECT_EQ(total(), 0);

  engine.play();
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return total() == 4; }));
  for (uint64_t bit = 1; bit <= 64; bit <<= 1)
    EXPECT_EQ(starts[bit].load(), (bit == 4 || bit == 8 || bit == 32 || bit == 64) ? 1 : 0) << bit;

  // Later changes, and a processor of the set found stopped, start nothing again.
  recorded.running[4] = false;
  engine.pause();
  engine.play();
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return engine.isPlaybackActive(); }));
  EXPECT_EQ(total(), 4);
  EXPECT_EQ(starts[4].load(), 1);

  engine.pause();
  std::atomic<bool> idle{false};
  RWAVPlayer::performAsync([&] { idle = true; });
  EXPECT_TRUE(plat::testing::runMainUntil([&] { return idle.load(); }));
  manager.setPlayerForTesting(nullptr);
  // Its teardown may wait for work that posts to the main thread.
  EXPECT_TRUE(plat::testing::resetWhileMainRuns(owned));
  plat::prefs::resetCacheForTesting();
}

class ProcessorTest : public bw_testing::LibraryContextTest {
 protected:
  double now = plat::Clock::referenceNow();
  template <typename F>
  bool eventuallyInContext(F check, std::chrono::milliseconds limit = plat::testing::kEventuallyLimit) {
    return eventually([&] {
      bool ok = false;
      run([&] { ok = check(); });
      return ok;
    }, limit);
  }
};

TEST_F(ProcessorTest, DepartedEpisodesThatWereNeverDownloadedAreDeleted) {
  std::string gone, downloaded, kept;
  run([&] {
    BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1/feeds/d.xml", "D");
    BWEpisode a = bw_testing::makeEpisode(*ctx, p, "A", now, 0);
    BWEpisode b = bw_testing::makeEpisode(*ctx, p, "B", now, 1);
    BWEpisode c = bw_testing::makeEpisode(*ctx, p, "C", now, 2);
    a.setBoolean("feedDeleted", true);
    b.setBoolean("feedDeleted", true);
    b.setAssetURL(std::string("file:///var/mobile/b.mp3"));
    gone = a.uuid(), downloaded = b.uuid(), kept = c.uuid();
    save();
  });
  BWEpisodeDeletionProcessor::sharedInstance().start();
  EXPECT_TRUE(eventuallyInContext([&] { return !BWEpisode::episodeForUuid(*ctx, gone); }));
  // Later arrivals go as soon as they match.
  run([&] {
    BWEpisode::episodeForUuid(*ctx, kept).setBoolean("feedDeleted", true);
    save();
  });
  EXPECT_TRUE(eventuallyInContext([&] { return !BWEpisode::episodeForUuid(*ctx, kept); }));
  run([&] { EXPECT_TRUE(BWEpisode::episodeForUuid(*ctx, downloaded)); });
  // The departed download goes once its file does.
  run([&] {
    BWEpisode::episodeForUuid(*ctx, downloaded).setAssetURL(std::nullopt);
    save();
  });
  EXPECT_TRUE(eventuallyInContext([&] { return !BWEpisode::episodeForUuid(*ctx, downloaded); }));
}

TEST_F(ProcessorTest, IncludeAllStationsFollowTheLibraryAndRegenerateFromTheirSettings) {
  std::string station;
  run([&] {
    BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1/feeds/a.xml", "A");
    for (int i = 0; i < 4; ++i) bw_testing::makeEpisode(*ctx, p, bw_testing::join({"A", std::to_string(i)}), now - i * 60.0, i);
    BWPlaylist s = BWPlaylist::insertNewPlaylist(*ctx);
    s.setIncludesAllPodcasts(true);
    s.setNeedsUpdate(false);
    station = s.uuid();
    save();
  });
  BWPlaylistIncludeAllProcessor::sharedInstance().start();
  BWPlaylistQueryManager::sharedInstance().start();
  // The station takes the podcast and, marked, is generated from its settings.
  EXPECT_TRUE(eventuallyInContext([&] {
    ctx->refreshObject(BWPlaylist::playlistForUuid(*ctx, station).object(), false);
    BWPlaylist s = BWPlaylist::playlistForUuid(*ctx, station);
    return s.podcasts().size() == 1 && !s.episodes().empty() && !s.needsUpdate();
  }));
  run([&] {
    bw_testing::makePodcast(*ctx, "http://127.0.0.1/feeds/b.xml", "B");
    save();
  });
  EXPECT_TRUE(eventuallyInContext([&] {
    BWPlaylist s = BWPlaylist::playlistForUuid(*ctx, station);
    ctx->refreshObject(s.object(), false);
    return s.podcasts().size() == 2;
  }));
}

TEST_F(ProcessorTest, AStationShowingTwoEpisodesTakesTheTwoNewestLevelsOnly) {
  std::string station;
  std::vector<std::string> uuids;
  run([&] {
    BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1/feeds/s.xml", "S");
    for (int i = 0; i < 4; ++i)
      uuids.push_back(bw_testing::makeEpisode(*ctx, p, bw_testing::join({"S", std::to_string(i)}), now - i * 60.0, i).uuid());
    BWEpisode::episodeForUuid(*ctx, uuids[1]).setPlayState(BWEpisode::kPlayed, true, 1);
    BWPlaylist s = BWPlaylist::insertNewPlaylist(*ctx);
    s.setPodcasts({p});
    for (const auto& settings : s.settings()) {
      settings.setEpisodesToShow(2);
      settings.setShowPlayedEpisodes(false);
      settings.setNeedsUpdate(true);
    }
    station = s.uuid();
    save();
    EXPECT_TRUE(BWPlaylistQueryManager::updatePlaylist(station, *ctx));
    save();
    std::vector<std::string> listed;
    for (const auto& e : s.episodes()) listed.push_back(e.uuid());
    // Level 1 is played and hidden; no older episode takes its place.
    EXPECT_EQ(listed, std::vector<std::string>{uuids[0]});
    EXPECT_FALSE(BWPlaylistQueryManager::updatePlaylist(station, *ctx));
  });
}

TEST_F(ProcessorTest, DerivedValuesFollowThePodcastsEpisodes) {
  std::string podcast;
  run([&] {
    BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1/feeds/v.xml", "V");
    BWPodcast empty = bw_testing::makePodcast(*ctx, "http://127.0.0.1/feeds/e.xml", "E");
    (void)empty;
    for (int i = 0; i < 3; ++i) {
      BWEpisode e = bw_testing::makeEpisode(*ctx, p, bw_testing::join({"V", std::to_string(i)}), now - i * 60.0, i);
      if (i > 0) e.setNew(false, 1);
    }
    podcast = p.uuid();
    save();
  });
  auto& derived = BWPodcastDerivedPropertyObserver::sharedInstance();
  derived.start();
  EXPECT_TRUE(eventually([&] { return derived.countOfFeedEpisodesForPodcast(podcast) == 3; }));
  EXPECT_EQ(derived.countOfNewEpisodesForPodcast(podcast), 1);
  EXPECT_EQ(derived.countOfAudioEpisodesForPodcast(podcast), 3);
  EXPECT_DOUBLE_EQ(derived.dateOfNewestEpisodeForPodcast(podcast).value_or(0), now);
  run([&] {
    BWEpisode extra = bw_testing::makeEpisode(*ctx, BWPodcast::podcastForUuid(*ctx, podcast), "V9", now + 60, 0);
    save();
  });
  EXPECT_TRUE(eventually([&] { return derived.countOfFeedEpisodesForPodcast(podcast) == 4; }));
  EXPECT_TRUE(eventually([&] { return derived.dateOfNewestEpisodeForPodcast(podcast) == now + 60; }));
}

// The podcast's settings reach its values at once; the flags follow them; a
// hidden podcast's values all go, and the handlers hear of it once.
TEST_F(ProcessorTest, DerivedValuesFollowThePodcastsSettingsAndItsHiding) {
  std::string podcast, hidden, later, earlier;
  run([&] {
    BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1/feeds/l.xml", "L");
    p.setInt64("episodeLimit", 0);
    p.setDeletePlayedEpisodes(0);
    for (int i = 0; i < 4; ++i)
      bw_testing::makeEpisode(*ctx, p, bw_testing::join({"L", std::to_string(i)}), now - i * 60.0, i).setNew(true, 1);
    // Published at one moment: the lower level, then the first title, is the newest.
    later = bw_testing::makeEpisode(*ctx, p, "B", now + 60, 1).uuid();
    earlier = bw_testing::makeEpisode(*ctx, p, "A", now + 60, 1).uuid();
    bw_testing::makeEpisode(*ctx, p, "C", now + 60, 2);
    BWPodcast h = bw_testing::makePodcast(*ctx, "http://127.0.0.1/feeds/h.xml", "H");
    bw_testing::makeEpisode(*ctx, h, "H0", now, 0);
    podcast = p.uuid();
    hidden = h.uuid();
    save();
  });
  auto& derived = BWPodcastDerivedPropertyObserver::sharedInstance();
  std::atomic<int> toldHidden{0};
  const std::string token = derived.addDerivedPropertyChangeHandler([&](const std::string& uuid, const auto&) {
    if (uuid == hidden) ++toldHidden;
  });
  derived.start();
  EXPECT_TRUE(eventually([&] { return derived.countOfUserEpisodesForPodcast(podcast) == 7; }));
  EXPECT_TRUE(eventually([&] { return derived.countOfFeedEpisodesForPodcast(hidden) == 1; }));
  EXPECT_EQ(derived.uuidOfNewestEpisodeForPodcast(podcast), earlier);

  // The newest two levels only: 0 and 1, of which there are four.
  run([&] {
    BWPodcast::podcastForUuid(*ctx, podcast).setInt64("episodeLimit", 2);
    save();
  });
  EXPECT_TRUE(eventually([&] { return derived.countOfUserEpisodesForPodcast(podcast) == 4; }));
  auto newFlags = [&] {
    std::map<std::string, std::pair<bool, int64_t>> flags;
    for (const auto& o : Ops::objectsInEntity(*ctx, BWEpisode::kEntityName,
                                              BWEpisodePredicate::predicateForAllEpisodesOnPodcastUuid(podcast), {})) {
      ctx->refreshObject(o, false);
      BWEpisode e(o);
      flags[e.title()] = {e.isNew(), e.isNewSource()};
    }
    return flags;
  };
  // New episodes the person no longer sees are no longer new, by the derived values' own source.
  EXPECT_TRUE(eventuallyInContext([&] {
    auto flags = newFlags();
    return flags["L2"] == std::make_pair(false, int64_t{11}) && flags["L3"] == std::make_pair(false, int64_t{11}) &&
           flags["L0"].first && flags["L1"].first;
  }));

  // Played, it leaves the Unplayed tab; its unplayed neighbour stays on it.
  run([&] {
    BWEpisode::episodeForUuid(*ctx, earlier).setPlayState(BWEpisode::kPlayed, true, 1);
    save();
  });
  auto onTab = [&](const std::string& uuid) {
    BWEpisode e = BWEpisode::episodeForUuid(*ctx, uuid);
    ctx->refreshObject(e.object(), false);
    return e.boolean("unplayedTab");
  };
  EXPECT_TRUE(eventuallyInContext([&] { return !onTab(earlier) && onTab(later); }));

  // The handlers' earlier calls are delivered first.
  std::atomic<bool> drained{false};
  plat::SerialQueue::main()->async([&] { drained = true; });
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return drained.load(); }));
  const int before = toldHidden.load();
  run([&] {
    BWPodcast::podcastForUuid(*ctx, hidden).setHidden(true);
    save();
  });
  EXPECT_TRUE(eventually([&] { return !derived.countOfFeedEpisodesForPodcast(hidden); }));
  for (const char* key : {BWPodcastDerivedPropertyObserver::kDateOfNewestEpisodeKey, BWPodcastDerivedPropertyObserver::kUuidOfNewestEpisodeKey,
                          BWPodcastDerivedPropertyObserver::kCountOfNewEpisodesKey, BWPodcastDerivedPropertyObserver::kCountOfUserEpisodesKey})
    EXPECT_FALSE(derived.derivedPropertyValueForKey(key, hidden)) << key;
  EXPECT_TRUE(plat::testing::runMainUntil([&] { return toldHidden.load() == before + 1; }));
  drained = false;
  plat::SerialQueue::main()->async([&] { drained = true; });
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return drained.load(); }));
  EXPECT_EQ(toldHidden.load(), before + 1);
  derived.removeDerivedPropertyChangeHandler(token);
}

// A setting that clears new flags: the report the clearing brings is the last
// word, not the figures counted before it.
TEST_F(ProcessorTest, DerivedValuesCountTheNewFlagsASettingChangeCleared) {
  std::string podcast, played;
  run([&] {
    BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1/feeds/n.xml", "N");
    p.setInt64("episodeLimit", 0);
    p.setDeletePlayedEpisodes(0);
    bw_testing::makeEpisode(*ctx, p, "N0", now, 0).setNew(true, 1);
    BWEpisode x = bw_testing::makeEpisode(*ctx, p, "N1", now - 60, 1);
    // Played on its own, it stays the person's while played episodes are kept.
    x.setPlayState(BWEpisode::kPlayed, false, 1);
    x.setNew(true, 1);
    podcast = p.uuid();
    played = x.uuid();
    save();
  });
  auto& derived = BWPodcastDerivedPropertyObserver::sharedInstance();
  derived.start();
  EXPECT_TRUE(eventually([&] { return derived.countOfUserEpisodesForPodcast(podcast) == 2; }));
  EXPECT_EQ(derived.countOfNewEpisodesForPodcast(podcast), 2);

  run([&] {
    BWPodcast::podcastForUuid(*ctx, podcast).setDeletePlayedEpisodes(1);
    save();
  });
  EXPECT_TRUE(eventuallyInContext([&] {
    BWEpisode e = BWEpisode::episodeForUuid(*ctx, played);
    ctx->refreshObject(e.object(), false);
    return !e.isNew();
  }));
  // The change's work, clearing included, is over.
  derived.workQueue()->sync([] {});
  EXPECT_EQ(derived.countOfUserEpisodesForPodcast(podcast), 1);
  EXPECT_EQ(derived.countOfNewEpisodesForPodcast(podcast), 1);
}

// The application-wide limit and delete-played settings reach the podcasts
// that follow them while the program runs, and only those.
TEST_F(ProcessorTest, DerivedValuesFollowTheApplicationDefaultsAsTheyChange) {
  std::string following, own, played;
  run([&] {
    BWPodcast f = bw_testing::makePodcast(*ctx, "http://127.0.0.1/feeds/f.xml", "F");
    BWPodcast o = bw_testing::makePodcast(*ctx, "http://127.0.0.1/feeds/o.xml", "O");
    o.setInt64("episodeLimit", 0);
    o.setDeletePlayedEpisodes(1);
    for (const BWPodcast& p : {f, o})
      for (int i = 0; i < 4; ++i)
        bw_testing::makeEpisode(*ctx, p, bw_testing::join({p.title(), std::to_string(i)}), now - i * 60.0, i).setNew(true, 1);
    // Played during playback: listed again once played episodes are kept.
    BWEpisode x = bw_testing::makeEpisode(*ctx, f, "F-played", now - 30.0, 1);
    x.setPlayState(BWEpisode::kPlayed, false, 1);
    following = f.uuid(), own = o.uuid(), played = x.uuid();
    save();
  });
  auto& derived = BWPodcastDerivedPropertyObserver::sharedInstance();
  derived.start();
  EXPECT_TRUE(eventually([&] { return derived.countOfUserEpisodesForPodcast(following) == 4; }));
  EXPECT_TRUE(eventually([&] { return derived.countOfUserEpisodesForPodcast(own) == 4; }));
  derived.workQueue()->sync([] {});

  struct Step {
    const char* key;
    int64_t value;
    int64_t userEpisodes;  // of the podcast that follows the defaults
  };
  for (const Step& step : {Step{"BWPodcastEpisodeLimitDefaultKey", 1, 1},
                           Step{"BWPodcastDeletePlayedEpisodesDefaultKey", 0, 2}}) {
    BWUserDefaults::setInteger(step.key, step.value);
    EXPECT_TRUE(eventually([&] { return derived.countOfUserEpisodesForPodcast(following) == step.userEpisodes; }))
        << step.key << " " << derived.countOfUserEpisodesForPodcast(following).value_or(-1);
  }
  // The flags follow: the newest and the played one are the person's, the rest no longer new.
  EXPECT_TRUE(eventuallyInContext([&] {
    int newCount = 0;
    for (const auto& o : Ops::objectsInEntity(*ctx, BWEpisode::kEntityName,
                                              BWEpisodePredicate::predicateForAllEpisodesOnPodcastUuid(following), {})) {
      ctx->refreshObject(o, false);
      newCount += BWEpisode(o).isNew();
    }
    return newCount == 1;
  }));
  derived.workQueue()->sync([] {});
  EXPECT_EQ(derived.countOfUserEpisodesForPodcast(own), 4);
  EXPECT_EQ(derived.countOfNewEpisodesForPodcast(own), 4);
}

// Writes the device's low power mode into the radio preferences.
void lowPower(bool on) {
  const std::string prefs = plat::paths::map(BWFeedUpdateProcessor::kRadioPreferencesPath);
  std::filesystem::create_directories(prefs.substr(0, prefs.rfind('/')));
  auto root = plat::Value::dictionary();
  root->setEntry("LowPowerMode", plat::Value::boolean(on));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(plat::plist::encode(*root, plat::plist::Format::Binary, bytes));
  ASSERT_TRUE(plat::files::writeAtomically(prefs, bytes.data(), bytes.size(), 0644).ok());
}

TEST_F(ProcessorTest, DuePodcastsAreUpdatedUnlessInLowPowerMode) {
  const std::string feed = "http://127.0.0.1:9/feeds/due.xml";
  lowPower(true);
  std::string uuid;
  run([&] {
    BWPodcast p = bw_testing::makePodcast(*ctx, feed, "Due");
    uuid = p.uuid();
    save();
  });
  auto& processor = BWFeedUpdateProcessor::sharedInstance();
  processor.checkAutoDownloadsForUuids({uuid});
  EXPECT_TRUE(BWFeedUpdateProcessor::_isLPMEnabled());
  lowPower(false);
  EXPECT_FALSE(BWFeedUpdateProcessor::_isLPMEnabled());
  // Watch the start of the download (the port refuses, so it ends at once).
  std::atomic<int> started{0};
  std::atomic<int> ended{0};
  auto token = plat::LocalNotificationCenter::shared().addObserver(
      BWBaseFeedManager::kDidStartUpdatingFeedNotification, [&](const std::string&, const plat::ValueRef& info) {
        if (info && info->entry(BWBaseFeedManager::kFeedUrlKey)->str() == feed) ++started;
      });
  auto endToken = plat::LocalNotificationCenter::shared().addObserver(
      BWBaseFeedManager::kDidEndUpdatingAllFeedsNotification,
      [&](const std::string&, const plat::ValueRef&) { ++ended; });
  processor.checkAutoDownloadsForUuids({uuid});
  EXPECT_TRUE(plat::testing::runMainUntil([&] { return started.load() == 1; }));
  // The refused download still ends in the library: let it finish while the
  // test's root exists.
  EXPECT_TRUE(plat::testing::runMainUntil([&] { return ended.load() >= 1 && BWBaseFeedManager::updatingCount() == 0; }));
  // Its failure's record is written on the import context: done once the context's queue has passed it.
  run([] {});
  plat::LocalNotificationCenter::shared().removeObserver(token);
  plat::LocalNotificationCenter::shared().removeObserver(endToken);
}

// Started in low power mode, the processor passes over a due podcast; the
// mode's end hands it over, also when it ended before the processor's watch
// of the mode was in place.
TEST_F(ProcessorTest, TheEndOfLowPowerModeHandsOverThePodcastsDueAtThatMoment) {
  ASSERT_TRUE(plat::testing::runMainUntil([] { return BWReachability::sharedInstance().isReachable(); }));
  const std::string feed = "http://127.0.0.1:9/feeds/waiting.xml";
  std::string uuid;
  run([&] {
    BWPodcast p = bw_testing::makePodcast(*ctx, feed, "Waiting");
    p.setInt64("updateInterval", 0);
    p.setDate("updatedDate", now - 7200);
    uuid = p.uuid();
    save();
  });
  std::atomic<int> started{0};
  auto token = plat::LocalNotificationCenter::shared().addObserver(
      BWBaseFeedManager::kDidStartUpdatingFeedNotification, [&](const std::string&, const plat::ValueRef& info) {
        if (info && info->entry(BWBaseFeedManager::kFeedUrlKey)->str() == feed) ++started;
      });
  auto& processor = BWFeedUpdateProcessor::sharedInstance();
  for (const bool watchFirst : {false, true}) {
    SCOPED_TRACE(watchFirst ? "the mode ends while watched" : "the mode ends before the watch is made");
    lowPower(true);
    started = 0;
    processor.start();
    // The processor's first report, handled on its queue, finds the podcast due in low power mode.
    ASSERT_TRUE(eventually([&] {
      bool due = false;
      processor.results([&](const BWBaseProcessor::Objects& podcasts) {
        for (const auto& p : podcasts) due = due || BWPodcast(p).uuid() == uuid;
      });
      return due;
    }));
    processor.workQueue()->sync([] {});
    if (watchFirst) {
      // The watch is made on the main queue: once a later block has run there, it is in place.
      std::atomic<bool> passed{false};
      plat::SerialQueue::main()->async([&] { passed = true; });
      ASSERT_TRUE(plat::testing::runMainUntil([&] { return passed.load(); }));
    }
    EXPECT_EQ(started.load(), 0);
    lowPower(false);
    EXPECT_TRUE(plat::testing::runMainUntil([&] { return started.load() == 1; }));
    // The refused download ends in the library: let it, and its failure's record, finish.
    EXPECT_TRUE(plat::testing::runMainUntil([] { return BWBaseFeedManager::updatingCount() == 0; }));
    run([] {});
    BWBaseProcessor::stopAllForTesting();
  }
  plat::LocalNotificationCenter::shared().removeObserver(token);
}

// The due set: a podcast whose interval passes enters it at the hourly
// refresh and is updated; a hidden one never is, nor one whose interval has
// not passed.
TEST_F(ProcessorTest, APodcastWhoseIntervalPassesIsUpdatedAtTheHourlyRefreshAndAHiddenOneNever) {
  ASSERT_TRUE(plat::testing::runMainUntil([] { return BWReachability::sharedInstance().isReachable(); }));
  plat::ManualClock clock;
  const double t = plat::Clock::referenceNow();
  std::map<std::string, std::string> names;
  run([&] {
    auto add = [&](const std::string& name, int64_t interval, double updated, bool hidden) {
      BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1:9/feeds/" + name + ".xml", name);
      p.setInt64("updateInterval", interval);
      p.setDate("updatedDate", updated);
      p.setHidden(hidden);
      names[p.feedURL()] = name;
    };
    add("soon", 0, t - 1800, false);   // hourly, due in half an hour
    add("hidden", 0, t - 7200, true);  // due, but hidden
    add("weekly", 3, t - 3600, false);
    add("due", 0, t - 7200, false);
    save();
  });
  std::mutex mutex;
  std::vector<std::string> started;
  auto token = plat::LocalNotificationCenter::shared().addObserver(
      BWBaseFeedManager::kDidStartUpdatingFeedNotification, [&](const std::string&, const plat::ValueRef& info) {
        std::lock_guard<std::mutex> g(mutex);
        auto it = names.find(info->entry(BWBaseFeedManager::kFeedUrlKey)->str());
        if (it != names.end()) started.push_back(it->second);
      });
  auto startedNow = [&] {
    std::lock_guard<std::mutex> g(mutex);
    return started;
  };
  auto& processor = BWFeedUpdateProcessor::sharedInstance();
  processor.start();
  EXPECT_TRUE(plat::testing::runMainUntil([&] { return !startedNow().empty(); }));
  processor.workQueue()->sync([] {});
  EXPECT_EQ(startedNow(), std::vector<std::string>{"due"});
  clock.advance(3600);
  EXPECT_TRUE(plat::testing::runMainUntil([&] { return startedNow().size() >= 2; }));
  processor.workQueue()->sync([] {});
  EXPECT_EQ(startedNow(), (std::vector<std::string>{"due", "soon"}));
  // The refused downloads end in the library: let them, and their failure records, finish.
  EXPECT_TRUE(plat::testing::runMainUntil([] { return BWBaseFeedManager::updatingCount() == 0; }));
  run([] {});
  BWBaseProcessor::stopAllForTesting();
  plat::LocalNotificationCenter::shared().removeObserver(token);
}

}  // namespace
