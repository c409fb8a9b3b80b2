#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Engine/RWAVPlayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

#include "platform/app/Application.h"
#include "platform/clock/ManualClock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/media/AudioSession.h"
#include "platform/media/testing/MediaFixtures.h"
#include "platform/media/testing/MediaServer.h"
#include "platform/notify/LocalNotificationCenter.h"
#include "platform/prefs/Preferences.h"
#include "platform/remote/NowPlayingInfoCenter.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/testing/ScopedPlatformRoot.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Engine/RWAVPlayer.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Items/RWPlayerItem.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/NowPlaying/Models/RWPlayerManifest.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"

namespace {

TEST(RWAVPlayer, SpeedTableAndItsCycles) {
  const float rates[] = {1.0f, 0.5f, 1.5f, 2.0f, 1.25f};
  for (uint64_t i = 0; i < 5; ++i) {
    EXPECT_EQ(RWAVPlayer::rateForPlaybackSpeed(i), rates[i]);
    EXPECT_EQ(RWAVPlayer::playbackSpeedForRate(rates[i]), i);  // each rate finds its own index
  }
  EXPECT_EQ(RWAVPlayer::rateForPlaybackSpeed(9), 1.0f);

  struct Case {
    float rate;
    uint64_t speed;
  } cases[] = {
      {-1.0f, 1}, {0.0f, 1}, {0.75f, 1}, {std::nextafter(0.75f, 1.0f), 0}, {1.2f, 0},
      {std::nextafter(std::nextafter(1.25f, 0.0f), 0.0f), 0},
      {std::nextafter(1.25f, 0.0f), 4},  // the threshold itself is 1.25's side
      {1.4f, 4}, {std::nextafter(1.5f, 0.0f), 2}, {1.75f, 2}, {1.76f, 3}, {3.0f, 3},
  };
  for (const auto& c : cases) EXPECT_EQ(RWAVPlayer::playbackSpeedForRate(c.rate), c.speed) << c.rate;

  // Up: 1.0, 1.5, 2.0, 0.5, 1.0; down: 1.0, 0.5, 2.0, 1.5, 1.0; 1.25 joins them.
  const uint64_t up[] = {2, 0, 3, 1, 3}, down[] = {1, 3, 0, 2, 0};
  for (uint64_t i = 0; i < 5; ++i) {
    EXPECT_EQ(RWAVPlayer::incrementPlaybackSpeed(i), up[i]) << i;
    EXPECT_EQ(RWAVPlayer::decrementPlaybackSpeed(i), down[i]) << i;
  }
  EXPECT_STREQ(RWAVPlayer::kPlaybackSpeedUserDefaultKey, "RWAVPlayerPlaybackSpeedUserDefaultKey");
}

}  // namespace

// The engine on a real media core (headless), real files and a loopback
// media server.
namespace {

using plat::media::testing::mediaFixture;
using plat::media::testing::mediaFixtures;
using plat::testing::runMainUntil;

// A queue of URLs whose first item becomes current when it loads.
class ListManifest : public RWPlayerManifest {
 public:
  explicit ListManifest(std::vector<std::string> urls) : urls_(std::move(urls)) {}
  uint64_t count() override { return urls_.size(); }
  ItemRef objectAtIndex(uint64_t index) override {
    auto item = std::make_shared<RWPlayerItem>(urls_.at(index));
    item->setManifest(shared_from_this());
    item->setManifestIndex(index);
    return item;
  }
  void _load() override { setCurrentIndex(0); }

 private:
  std::vector<std::string> urls_;
};

// The engine's notifications as the main thread hears them, in order.
struct Heard {
  std::mutex mutex;
  std::vector<std::string> names;
  std::vector<plat::ValueRef> infos;
  std::vector<plat::LocalNotificationCenter::Token> tokens;
  Heard() {
    for (const char* name :
         {RWAVPlayer::kNotificationWillStateChange, RWAVPlayer::kNotificationDidStateChange,
          RWAVPlayer::kNotificationLoadStateChanged, RWAVPlayer::kNotificationErrorDidOccur,
          RWAVPlayer::kNotificationPeriodicUpdate, RWAVPlayer::kNotificationDurationAvailable,
          RWAVPlayer::kNotificationRateChanged, RWAVPlayer::kNotificationMediaItemWillChange,
          RWAVPlayer::kNotificationMediaItemDidChange, RWAVPlayer::kNotificationMediaItemStatusDidChange,
          RWAVPlayer::kNotificationManifestWillChange, RWAVPlayer::kNotificationManifestDidChange,
          RWAVPlayer::kNotificationDidCrossTimeBoundry, RWAVPlayer::kNotificationMediaServicesWillReset,
          RWAVPlayer::kNotificationMediaServicesDidReset}) {
      tokens.push_back(plat::LocalNotificationCenter::shared().addObserver(
          name, [this](const std::string& n, const plat::ValueRef& info) {
            EXPECT_TRUE(plat::SerialQueue::main()->isCurrent()) << n;
            std::lock_guard lock(mutex);
            names.push_back(n);
            infos.push_back(info);
          }));
    }
  }
  ~Heard() {
    for (auto t : tokens) plat::LocalNotificationCenter::shared().removeObserver(t);
  }
  size_t count(const std::string& name) {
    std::lock_guard lock(mutex);
    return std::count(names.begin(), names.end(), name);
  }
  std::vector<std::string> get() {
    std::lock_guard lock(mutex);
    return names;
  }
  void clear() {
    std::lock_guard lock(mutex);
    names.clear();
    infos.clear();
  }
  // `expected` appears in this order among what was heard.
  bool inOrder(const std::vector<std::string>& expected) {
    auto all = get();
    auto at = all.begin();
    for (const auto& e : expected) {
      at = std::find(at, all.end(), e);
      if (at == all.end()) return false;
      ++at;
    }
    return true;
  }
};

struct Delegate : RWAVPlayerDelegate {
  std::mutex mutex;
  std::vector<double> times;
  std::vector<std::string> chapters;
  std::vector<bool> finished;
  void playerCallbackForTime(RWAVPlayer&, double t) override {
    std::lock_guard lock(mutex);
    times.push_back(t);
  }
  void playerChapterStarted(RWAVPlayer&, const std::shared_ptr<RWPlayerChapterInfo>& c) override {
    std::lock_guard lock(mutex);
    chapters.push_back(c->title());
  }
  void playerPeriodicUpdate(RWAVPlayer&, double, double, bool f) override {
    std::lock_guard lock(mutex);
    finished.push_back(f);
  }
};

class RWAVPlayerEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::prefs::resetCacheForTesting();
    RWAVPlayer::Options options;
    options.headless = true;
    options.fileRoots = {mediaFixtures()};
    engine_ = RWAVPlayer::createForTesting(options);
  }
  void TearDown() override {
    // The engine waits for its playback queue as it goes, and what that
    // queue still does (a stream's end the test's server brought, say) may
    // wait for the main thread.
    EXPECT_TRUE(plat::testing::resetWhileMainRuns(engine_));
    plat::prefs::resetCacheForTesting();
  }
  // Plays `urls` as a queue; true once the first is current.
  bool start(std::vector<std::string> urls) {
    manifest_ = std::make_shared<ListManifest>(std::move(urls));
    size_t changes = heard_.count(RWAVPlayer::kNotificationMediaItemDidChange);
    engine_->setManifest(manifest_);
    return runMainUntil([&] {
      return engine_->currentItem() != nullptr && heard_.count(RWAVPlayer::kNotificationMediaItemDidChange) > changes;
    });
  }
  ::testing::AssertionResult playing() {
    if (runMainUntil([&] { return engine_->loadState() == RWAVPlayer::kPlayable && engine_->isPlaybackActive(); }))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "state " << engine_->state() << " load state " << engine_->loadState()
                                         << " rate " << engine_->rate() << " heard "
                                         << ::testing::PrintToString(heard_.get());
  }

  plat::testing::ScopedPlatformRoot root_;
  Heard heard_;
  std::unique_ptr<RWAVPlayer> engine_;
  std::shared_ptr<ListManifest> manifest_;
};

TEST_F(RWAVPlayerEngineTest, PlaysAQueueToTheEndOfItsLastItem) {
  auto delegate = std::make_shared<Delegate>();
  engine_->setDelegate(delegate);
  ASSERT_TRUE(start({mediaFixture("short.mp3")}));
  auto item = engine_->currentItem();
  EXPECT_EQ(engine_->state(), RWAVPlayer::kPaused);
  engine_->play();
  ASSERT_TRUE(playing());
  EXPECT_EQ(plat::media::AudioSession::shared().category(), plat::media::AudioSession::kCategoryPlayback);
  ASSERT_TRUE(runMainUntil([&] { return engine_->currentItem() == nullptr; })) << ::testing::PrintToString(heard_.get());
  ASSERT_TRUE(runMainUntil([&] {
    return engine_->state() == RWAVPlayer::kPaused && heard_.count(RWAVPlayer::kNotificationMediaItemDidChange) == 2;
  }));
  using P = RWAVPlayer;
  EXPECT_TRUE(heard_.inOrder({P::kNotificationManifestWillChange, P::kNotificationManifestDidChange,
                              P::kNotificationMediaItemWillChange, P::kNotificationMediaItemDidChange,
                              P::kNotificationWillStateChange, P::kNotificationDidStateChange,
                              P::kNotificationMediaItemStatusDidChange, P::kNotificationDurationAvailable,
                              P::kNotificationLoadStateChanged, P::kNotificationRateChanged,
                              P::kNotificationPeriodicUpdate,
                              // The end: the last periodic event, the queue past its end, paused
                              // while the engine is left without an item.
                              P::kNotificationMediaItemWillChange, P::kNotificationWillStateChange,
                              P::kNotificationDidStateChange, P::kNotificationMediaItemDidChange}))
      << ::testing::PrintToString(heard_.get());
  // Periodic events come once a second while playing; the last says finished
  // and leaves the playhead at the end.
  {
    std::lock_guard lock(delegate->mutex);
    ASSERT_FALSE(delegate->finished.empty());
    EXPECT_TRUE(delegate->finished.back());
    EXPECT_LE(std::count(delegate->finished.begin(), delegate->finished.end(), false), 4);
  }
  EXPECT_NEAR(item->playhead(), item->duration(), 0.01);
  EXPECT_NEAR(item->duration(), 3.0, 0.2);
  EXPECT_EQ(engine_->autoStop(), RWAVPlayer::kAutoStopOff);
  // With no item, play changes nothing.
  heard_.clear();
  engine_->play();
  EXPECT_EQ(engine_->state(), RWAVPlayer::kPaused);
  EXPECT_EQ(heard_.count(P::kNotificationWillStateChange), 0u);
}

TEST_F(RWAVPlayerEngineTest, AMissingItemFailsPausedWithItsError) {
  plat::media::testing::MediaServer server(mediaFixtures());
  ASSERT_TRUE(start({server.url("missing.mp3")}));
  engine_->play();
  ASSERT_TRUE(runMainUntil([&] { return heard_.count(RWAVPlayer::kNotificationErrorDidOccur) == 1; }));
  ASSERT_TRUE(runMainUntil([&] { return engine_->state() == RWAVPlayer::kPaused; }));
  // Loading, then (paused, streamed) taken off the platform player.
  EXPECT_NE(engine_->loadState(), RWAVPlayer::kPlayable);
  EXPECT_NE(engine_->currentItem(), nullptr);
  std::lock_guard lock(heard_.mutex);
  auto at = std::find(heard_.names.begin(), heard_.names.end(), RWAVPlayer::kNotificationErrorDidOccur);
  auto info = heard_.infos[at - heard_.names.begin()];
  ASSERT_TRUE(info && info->entry(RWAVPlayer::kNotificationKeyError));
  EXPECT_NE(info->entry(RWAVPlayer::kNotificationKeyError)->str().find("404"), std::string::npos)
      << info->entry(RWAVPlayer::kNotificationKeyError)->str();
}

// Played again, a failed item fails again with its own error, not an empty one.
TEST_F(RWAVPlayerEngineTest, AFailedItemPlayedAgainReportsItsOwnError) {
  plat::media::testing::MediaServer server(mediaFixtures());
  ASSERT_TRUE(start({server.url("missing.mp3")}));
  for (size_t attempt = 1; attempt <= 2; ++attempt) {
    engine_->play();
    ASSERT_TRUE(runMainUntil([&] { return heard_.count(RWAVPlayer::kNotificationErrorDidOccur) == attempt; })) << attempt;
    ASSERT_TRUE(runMainUntil([&] { return engine_->state() == RWAVPlayer::kPaused; })) << attempt;
    std::lock_guard lock(heard_.mutex);
    auto at = std::find(heard_.names.rbegin(), heard_.names.rend(), RWAVPlayer::kNotificationErrorDidOccur);
    auto info = heard_.infos[heard_.names.rend() - at - 1];
    ASSERT_TRUE(info && info->entry(RWAVPlayer::kNotificationKeyError)) << attempt;
    auto error = info->entry(RWAVPlayer::kNotificationKeyError);
    EXPECT_NE(error->errorCode(), 0) << attempt;
    EXPECT_NE(error->str().find("404"), std::string::npos) << attempt << " " << error->str();
  }
}

// A location the platform player refuses (a feed's enclosure with another
// scheme, a relative path, none at all) fails the item as one that cannot be
// opened.
TEST_F(RWAVPlayerEngineTest, ARefusedLocationFailsPausedWithItsError) {
  for (const char* location : {"ftp://127.0.0.1/episode.mp3", "episode.mp3", ""}) {
    heard_.clear();
    ASSERT_TRUE(start({location})) << location;
    engine_->play();
    ASSERT_TRUE(runMainUntil([&] { return heard_.count(RWAVPlayer::kNotificationErrorDidOccur) == 1; })) << location;
    ASSERT_TRUE(runMainUntil([&] { return engine_->state() == RWAVPlayer::kPaused; })) << location;
    EXPECT_NE(engine_->loadState(), RWAVPlayer::kPlayable) << location;
    std::lock_guard lock(heard_.mutex);
    auto at = std::find(heard_.names.begin(), heard_.names.end(), RWAVPlayer::kNotificationErrorDidOccur);
    auto info = heard_.infos[at - heard_.names.begin()];
    ASSERT_TRUE(info && info->entry(RWAVPlayer::kNotificationKeyError)) << location;
    EXPECT_NE(info->entry(RWAVPlayer::kNotificationKeyError)->errorCode(), 0) << location;
  }
}

// A private feed's address carries its user, password and tokens: the line
// naming a location the player refuses keeps none of them.
TEST_F(RWAVPlayerEngineTest, ARefusedLocationIsLoggedWithoutItsSecrets) {
  const std::string capture =
      (std::filesystem::temp_directory_path() / ("refused-" + std::to_string(::getpid()) + ".log")).string();
  std::string logged;
  {
    rw_testing::StdoutCapture caught(capture);
    ASSERT_TRUE(start({"ftp://listener:hunter2@127.0.0.1/episode.mp3?token=s3cr3t"}));
    engine_->play();
    ASSERT_TRUE(runMainUntil([&] { return heard_.count(RWAVPlayer::kNotificationErrorDidOccur) == 1; }));
    logged = caught.text();
  }
  std::filesystem::remove(capture);
  EXPECT_NE(logged.find("RWAVPlayer cannot play"), std::string::npos) << logged;
  EXPECT_NE(logged.find("127.0.0.1/episode.mp3"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("hunter2"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("s3cr3t"), std::string::npos) << logged;
}

// The status (what the control socket shows of now playing) names the item
// without the secrets of a private feed's address.
TEST_F(RWAVPlayerEngineTest, TheStatusNamesTheItemWithoutItsSecrets) {
  ASSERT_TRUE(start({"http://listener:hunter2@127.0.0.1:1/episode.mp3?token=s3cr3t"}));
  auto url = engine_->statusValue()->entry("url");
  ASSERT_TRUE(url);
  EXPECT_NE(url->str().find("127.0.0.1:1/episode.mp3"), std::string::npos) << url->str();
  EXPECT_EQ(url->str().find("hunter2"), std::string::npos) << url->str();
  EXPECT_EQ(url->str().find("s3cr3t"), std::string::npos) << url->str();
}

// A refused item after one that played leaves nothing of that one in the
// core, to play on or to end as the failed item.
TEST_F(RWAVPlayerEngineTest, ARefusedItemAfterAPlayingOneUnloadsTheCore) {
  for (const char* location : {"episode.mp3", ""}) {
    heard_.clear();
    ASSERT_TRUE(start({mediaFixture("medium.mp3"), location})) << location;
    engine_->play();
    ASSERT_TRUE(playing()) << location;
    engine_->nextMediaItem();
    ASSERT_TRUE(runMainUntil([&] { return heard_.count(RWAVPlayer::kNotificationErrorDidOccur) == 1; })) << location;
    EXPECT_EQ(engine_->currentItem()->url(), location);
    // The core reports no length once it holds no media.
    EXPECT_TRUE(runMainUntil([&] { return std::isnan(engine_->player()->duration()); })) << location;
    EXPECT_FALSE(engine_->isPlaybackActive()) << location;
  }
}

// A tick that comes while the engine changes items (the old one still
// playing, the new one already current) is not the new item's place.
TEST_F(RWAVPlayerEngineTest, ATickDuringAChangeOfItemLeavesTheNewItemAtItsStart) {
  ASSERT_TRUE(start({mediaFixture("medium.mp3"), mediaFixture("medium.mp3")}));
  engine_->play();
  ASSERT_TRUE(runMainUntil([&] { return engine_->isPlaybackActive() && engine_->player()->currentTime() > 2.5; }));
  bool held = false;
  auto token = plat::LocalNotificationCenter::shared().addObserver(
      RWAVPlayer::kNotificationLoadStateChanged, [&](const std::string&, const plat::ValueRef&) {
        auto item = engine_->currentItem();
        if (held || !item || item->manifestIndex() != 1) return;
        held = true;
        // The main loop goes on meanwhile, as in the application: the old
        // item's next tick (one a second) comes now if it is to come.
        const size_t ticks = heard_.count(RWAVPlayer::kNotificationPeriodicUpdate);
        runMainUntil([&] { return heard_.count(RWAVPlayer::kNotificationPeriodicUpdate) > ticks; },
                     std::chrono::milliseconds(1500));
      });
  engine_->nextMediaItem();
  ASSERT_TRUE(runMainUntil([&] { return held && engine_->currentItem()->manifestIndex() == 1; }));
  std::atomic<bool> drained{false};
  RWAVPlayer::performAsync([&] { drained = true; });
  ASSERT_TRUE(runMainUntil([&] { return drained.load(); }));
  plat::LocalNotificationCenter::shared().removeObserver(token);
  EXPECT_LT(engine_->currentItem()->playhead(), 0.5);
  EXPECT_LT(engine_->currentTime(), 0.5);
}

// The manifest moves away and back while the playback queue is busy: the
// engine ends on the item the manifest ends on.
TEST_F(RWAVPlayerEngineTest, FollowsTheManifestBackToItsItemWhileAChangeIsQueued) {
  ASSERT_TRUE(start({mediaFixture("short.mp3"), mediaFixture("medium.mp3")}));
  std::mutex gate;
  std::unique_lock hold(gate);
  RWAVPlayer::performAsync([&] { std::lock_guard wait(gate); });
  manifest_->setCurrentIndex(1);
  manifest_->setCurrentIndex(0);
  hold.unlock();
  std::atomic<bool> drained{false};
  RWAVPlayer::performAsync([&] { drained = true; });
  ASSERT_TRUE(runMainUntil([&] { return drained.load(); }));
  ASSERT_NE(engine_->currentItem(), nullptr);
  EXPECT_EQ(engine_->currentItem()->manifestIndex(), 0u);
}

// The loaded ranges are replaced on the playback queue while views read
// them from another thread.
TEST_F(RWAVPlayerEngineTest, TheLoadedDurationReadsFromAnyThreadWhileRangesChange) {
  plat::media::testing::MediaServer server(mediaFixtures());
  ASSERT_TRUE(start({server.url("slow/medium.mp3")}));
  std::atomic<int> updates{0};
  auto token = plat::LocalNotificationCenter::shared().addObserver(
      RWAVPlayer::kNotificationLoadedDurationDidChange, [&](const std::string&, const plat::ValueRef&) { ++updates; });
  engine_->play();
  std::atomic<bool> stop{false};
  double longest = 0;
  std::thread reader([&] {
    while (!stop) longest = std::max(longest, engine_->loadedDuration());
  });
  EXPECT_TRUE(runMainUntil([&] { return updates >= 40; }));
  stop = true;
  reader.join();
  plat::LocalNotificationCenter::shared().removeObserver(token);
  EXPECT_GT(longest, 0);
}

TEST_F(RWAVPlayerEngineTest, APausedStreamIsUnloadedAndResumesAtItsPlaceWithARange) {
  plat::media::testing::MediaServer server(mediaFixtures());
  ASSERT_TRUE(start({server.url("slow/medium.mp3")}));
  engine_->play();
  ASSERT_TRUE(playing());
  ASSERT_TRUE(runMainUntil([&] { return server.openTransfers() == 1; }));
  engine_->pause();
  ASSERT_TRUE(runMainUntil([&] { return engine_->loadState() == RWAVPlayer::kNoItem; }))
      << engine_->loadState() << " " << engine_->state() << ::testing::PrintToString(heard_.get());
  ASSERT_TRUE(runMainUntil([&] { return server.openTransfers() == 0; }));
  // A move while paused completes at once with exactly one periodic event.
  heard_.clear();
  engine_->setCurrentTime(60);
  ASSERT_TRUE(runMainUntil([&] { return !engine_->isUpdatingCurrentTime(); }));
  ASSERT_TRUE(runMainUntil([&] { return heard_.count(RWAVPlayer::kNotificationPeriodicUpdate) == 1; }));
  EXPECT_NEAR(engine_->currentItem()->playhead(), 60, 0.01);
  size_t asked = server.requests().size();
  engine_->play();
  ASSERT_TRUE(playing());
  // The stream may report that it keeps up (and so play) before the core's
  // seek to the place lands: the playhead gets there, it does not start over.
  EXPECT_TRUE(runMainUntil([&] { return engine_->player()->currentTime() >= 59.5; }))
      << engine_->player()->currentTime();
  // The range at the place is asked for (the core reads where it starts).
  EXPECT_TRUE(runMainUntil([&] {
    auto requests = server.requests();
    for (size_t i = asked; i < requests.size(); ++i)
      if (requests[i].rfind("GET /slow/medium.mp3 bytes=", 0) == 0 && requests[i] != "GET /slow/medium.mp3 bytes=0-")
        return true;
    return false;
  })) << ::testing::PrintToString(server.requests());
}

TEST_F(RWAVPlayerEngineTest, AStallAndItsEnd) {
  auto folder = std::filesystem::temp_directory_path() / ("engine_stall." + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(mediaFixture("short.mp3"), folder / "short.mp3");
  plat::media::testing::MediaServer server(folder.string());
  ASSERT_TRUE(start({server.url("stall/short.mp3")}));
  engine_->play();
  ASSERT_TRUE(runMainUntil([&] { return engine_->loadState() == RWAVPlayer::kStalled; }));
  std::fclose(std::fopen((folder / "release").c_str(), "w"));
  ASSERT_TRUE(runMainUntil([&] { return engine_->loadState() == RWAVPlayer::kPlayable; }));
  ASSERT_TRUE(runMainUntil([&] { return engine_->currentItem() == nullptr; }));
  std::filesystem::remove_all(folder);
}

TEST_F(RWAVPlayerEngineTest, MovesOfTheCurrentTimeAreClampedToTheItem) {
  ASSERT_TRUE(start({mediaFixture("medium.mp3")}));
  // The duration is not known before the item opened: the time stays.
  engine_->setCurrentTime(500);
  EXPECT_EQ(engine_->currentTime(), 500);
  engine_->setCurrentTime(0);
  engine_->play();
  ASSERT_TRUE(playing());
  // The duration is known now; paused, the place moves only by the skips,
  // however long the steps below take.
  engine_->pause();
  ASSERT_TRUE(runMainUntil([&] { return !engine_->isPlaybackActive(); }));
  struct Case {
    double asked, stored;
  } cases[] = {{-5, 0}, {30, 30}};
  for (const auto& c : cases) {
    engine_->setCurrentTime(c.asked);
    EXPECT_DOUBLE_EQ(engine_->currentTime(), c.stored) << c.asked;
    ASSERT_TRUE(runMainUntil([&] { return !engine_->isUpdatingCurrentTime(); })) << c.asked;
  }
  // The 15- and 30-second skips are moves from the current time.
  engine_->setCurrentTime(engine_->currentTime() + 30);
  ASSERT_TRUE(runMainUntil([&] { return !engine_->isUpdatingCurrentTime(); }));
  engine_->setCurrentTime(engine_->currentTime() - 15);
  ASSERT_TRUE(runMainUntil([&] { return !engine_->isUpdatingCurrentTime(); }));
  EXPECT_NEAR(engine_->player()->currentTime(), 45, 1.5);
  // Past the known duration: the duration (which ends the item).
  engine_->setCurrentTime(500);
  EXPECT_DOUBLE_EQ(engine_->currentTime(), engine_->duration());
  EXPECT_NEAR(engine_->duration(), 120, 0.5);
}

// "Previous" of a remote goes back to the item before only within the first seconds of an item; later it goes
// back to the item's start.
TEST_F(RWAVPlayerEngineTest, PreviousRestartsTheItemOrStepsBackWithinItsFirstSeconds) {
  ASSERT_TRUE(start({mediaFixture("medium.mp3"), mediaFixture("medium.mp3")}));
  engine_->play();
  ASSERT_TRUE(playing());
  engine_->pause();
  ASSERT_TRUE(runMainUntil([&] { return !engine_->isPlaybackActive(); }));
  // Until its change is announced the engine is still opening the second item at its own place, which would
  // replace a time asked for meanwhile.
  const size_t changes = heard_.count(RWAVPlayer::kNotificationMediaItemDidChange);
  engine_->nextMediaItem();
  ASSERT_TRUE(runMainUntil([&] {
    return engine_->currentItem() && engine_->currentItem()->manifestIndex() == 1 &&
           heard_.count(RWAVPlayer::kNotificationMediaItemDidChange) > changes;
  }));
  auto second = engine_->currentItem();
  struct Case {
    double at;
    uint64_t index;
  } cases[] = {{30, 1}, {3, 0}};
  for (const auto& c : cases) {
    engine_->setCurrentTime(c.at);
    ASSERT_TRUE(runMainUntil([&] { return !engine_->isUpdatingCurrentTime(); })) << c.at;
    engine_->previousRemote();
    ASSERT_TRUE(runMainUntil([&] {
      return engine_->currentItem() && engine_->currentItem()->manifestIndex() == c.index &&
             !engine_->isUpdatingCurrentTime();
    })) << c.at;
    if (c.index == 1) {
      EXPECT_EQ(engine_->currentItem(), second);
      EXPECT_NEAR(engine_->currentTime(), 0, 0.5);
    }
  }
}

// Moves the current time to 90 from the first periodic event it hears once
// armed; with `waitsForLanding`, the event goes on only after the move landed.
struct MovingDelegate : RWAVPlayerDelegate {
  RWAVPlayer* engine = nullptr;
  bool waitsForLanding = false;
  std::atomic<bool> armed{false}, moved{false}, landed{false};
  void playerPeriodicUpdate(RWAVPlayer&, double, double, bool) override {
    if (!armed || moved.exchange(true)) return;
    engine->setCurrentTime(90);
    if (waitsForLanding) landed = plat::testing::eventually([&] { return !engine->isUpdatingCurrentTime(); });
  }
};

// A move begun on another queue while a periodic event runs keeps its time:
// the event's older time does not replace the move's target.
TEST_F(RWAVPlayerEngineTest, AMoveBegunDuringAPeriodicEventKeepsItsTime) {
  auto delegate = std::make_shared<MovingDelegate>();
  delegate->engine = engine_.get();
  engine_->setDelegate(delegate);
  ASSERT_TRUE(start({mediaFixture("medium.mp3")}));
  engine_->play();
  ASSERT_TRUE(playing());
  // The next tick of the playing item.
  delegate->armed = true;
  ASSERT_TRUE(runMainUntil([&] { return delegate->moved.load(); }));
  // The move, landed or not, or the ticks after it.
  EXPECT_NEAR(engine_->currentTime(), 90, 1.5);
  ASSERT_TRUE(runMainUntil([&] { return !engine_->isUpdatingCurrentTime(); }));
  EXPECT_NEAR(engine_->player()->currentTime(), 90, 1.5);
}

// A move that begins and lands while a periodic event is on its way (sent
// from another queue) keeps its place as well: the event's time is older.
TEST_F(RWAVPlayerEngineTest, AMoveThatLandsDuringAPeriodicEventKeepsItsTime) {
  auto delegate = std::make_shared<MovingDelegate>();
  delegate->engine = engine_.get();
  delegate->waitsForLanding = true;
  engine_->setDelegate(delegate);
  // A file stays loaded while paused: the move seeks and lands on the
  // playback queue.
  ASSERT_TRUE(start({mediaFixture("medium.mp3")}));
  engine_->play();
  ASSERT_TRUE(playing());
  engine_->pause();
  ASSERT_TRUE(runMainUntil([&] { return !engine_->isPlaybackActive(); }));
  delegate->armed = true;
  std::atomic<bool> sent{false};
  std::thread ticking([&] {
    engine_->sendPeriodicTimeEvent(1.0, engine_->duration(), false);
    sent = true;
  });
  ASSERT_TRUE(runMainUntil([&] { return sent.load(); }));
  ticking.join();
  ASSERT_TRUE(delegate->landed);
  EXPECT_NEAR(engine_->player()->currentTime(), 90, 0.5);
  EXPECT_NEAR(engine_->currentTime(), 90, 0.5);
  EXPECT_NEAR(engine_->currentItem()->playhead(), 90, 0.5);
}

// A move asked for while the one before it lands (here by a listener of the
// boundary its landing announces) is the place: the earlier move's event,
// sent while paused, does not put its older target back.
TEST_F(RWAVPlayerEngineTest, AMoveAskedForAsTheOneBeforeLandsIsThePlace) {
  struct Mover : RWAVPlayerDelegate {
    RWAVPlayer* engine = nullptr;
    std::atomic<bool> armed{false};
    void playerCallbackForTime(RWAVPlayer&, double) override {
      if (armed.exchange(false)) engine->setCurrentTime(60);
    }
  };
  auto mover = std::make_shared<Mover>();
  mover->engine = engine_.get();
  engine_->setDelegate(mover);
  // Paused from the start: the item is not on the platform player yet, so
  // each move lands at once.
  ASSERT_TRUE(start({mediaFixture("medium.mp3")}));
  engine_->addTimeObserver(0);
  mover->armed = true;
  engine_->setCurrentTime(90);
  EXPECT_FALSE(mover->armed);
  EXPECT_FALSE(engine_->isUpdatingCurrentTime());
  EXPECT_DOUBLE_EQ(engine_->currentTime(), 60);
  EXPECT_DOUBLE_EQ(engine_->currentItem()->playhead(), 60);
}

// Played again after a skip made while paused, a stream is moved to that
// place; a second skip asked for meanwhile overtakes the move: playback still
// resumes, at the second skip's place.
TEST_F(RWAVPlayerEngineTest, ASkipThatOvertakesTheResumingMoveStillPlays) {
  struct Skipper : RWAVPlayerDelegate {
    RWAVPlayer* engine = nullptr;
    std::atomic<bool> armed{false};
    // On the playback queue, just before the resuming move asks for its
    // seek: the skip's own seek is asked for after it and replaces it.
    void playerDurationAvailable(RWAVPlayer&) override {
      if (armed.exchange(false)) RWAVPlayer::performAsync([e = engine] { e->setCurrentTime(60); });
    }
  };
  auto skipper = std::make_shared<Skipper>();
  skipper->engine = engine_.get();
  engine_->setDelegate(skipper);
  plat::media::testing::MediaServer server(mediaFixtures());
  ASSERT_TRUE(start({server.url("medium.mp3")}));
  engine_->play();
  ASSERT_TRUE(playing());
  // All of it read ahead, so the moves below wait for no bytes.
  ASSERT_TRUE(runMainUntil([&] { return engine_->loadedDuration() >= engine_->duration() - 1; }));
  engine_->pause();
  ASSERT_TRUE(runMainUntil([&] { return engine_->loadState() == RWAVPlayer::kNoItem; }));
  engine_->setCurrentTime(30);
  ASSERT_TRUE(runMainUntil([&] { return !engine_->isUpdatingCurrentTime(); }));
  skipper->armed = true;
  engine_->play();
  ASSERT_TRUE(playing());
  EXPECT_FALSE(skipper->armed);
  EXPECT_TRUE(runMainUntil([&] { return engine_->player()->currentTime() >= 59.5; }))
      << engine_->player()->currentTime();
  ASSERT_TRUE(runMainUntil([&] { return !engine_->isUpdatingCurrentTime(); }));
}

TEST_F(RWAVPlayerEngineTest, ForcedTriggersAnnounceTheBoundaryLastCrossed) {
  auto delegate = std::make_shared<Delegate>();
  engine_->setDelegate(delegate);
  struct Case {
    std::vector<double> times;
    double at;
    std::vector<double> triggered;
  } cases[] = {{{0, 120, 300}, 200, {120}}, {{0, 120, 300}, 300, {300}}, {{0, 120, 300}, 500, {300}}, {{10, 20}, 5, {}}};
  for (const auto& c : cases) {
    engine_->removeAllTimeObservers();
    for (double t : c.times) engine_->addTimeObserver(t);
    {
      std::lock_guard lock(delegate->mutex);
      delegate->times.clear();
    }
    engine_->forceTriggerTimeObserverAt(c.at);
    std::lock_guard lock(delegate->mutex);
    EXPECT_EQ(delegate->times, c.triggered) << c.at;
  }
}

TEST_F(RWAVPlayerEngineTest, ChapterBoundariesAnnounceTheChapters) {
  auto delegate = std::make_shared<Delegate>();
  engine_->setDelegate(delegate);
  // Chapters of a base item's asset are read over http (it may read no files).
  plat::media::testing::MediaServer server(mediaFixtures());
  ASSERT_TRUE(start({server.url("chapters.m4a")}));
  engine_->currentItem()->timeChapters();  // starts loading
  engine_->play();
  ASSERT_TRUE(runMainUntil([&] { return engine_->currentItem() == nullptr; }));
  std::lock_guard lock(delegate->mutex);
  EXPECT_GE(delegate->chapters.size(), 2u) << ::testing::PrintToString(delegate->chapters);
  EXPECT_GE(heard_.count(RWAVPlayer::kNotificationDidCrossTimeBoundry), 2u);
}

// Nobody need ask for the chapters: an item that becomes current starts
// loading them (its now-playing values count them), so its boundaries are in
// place and "next" steps to its next chapter rather than past the episode.
TEST_F(RWAVPlayerEngineTest, TheCurrentItemsChaptersLoadWithoutBeingAskedFor) {
  auto delegate = std::make_shared<Delegate>();
  engine_->setDelegate(delegate);
  plat::media::testing::MediaServer server(mediaFixtures());
  ASSERT_TRUE(start({server.url("chapters.m4a"), server.url("chapters.m4a")}));
  auto item = engine_->currentItem();
  EXPECT_TRUE(item->areChaptersLoaded());
  ASSERT_TRUE(runMainUntil([&] { return heard_.count(RWAVPlayer::kNotificationDidCrossTimeBoundry) > 0; }));
  engine_->nextRemote();
  EXPECT_EQ(engine_->currentChapterIndex(), 1u);
  EXPECT_EQ(engine_->currentItem(), item);
  // Just past the start of a chapter, "previous" steps back a chapter, not an episode.
  engine_->pause();
  engine_->previousRemote();
  EXPECT_EQ(engine_->currentChapterIndex(), 0u);
  EXPECT_EQ(engine_->currentItem(), item);
}

// The player rebuilt after a media-services reset follows the chapters of
// the item it plays on: their boundaries are crossed again.
TEST_F(RWAVPlayerEngineTest, ChapterBoundariesAreAnnouncedAfterAMediaServicesReset) {
  auto delegate = std::make_shared<Delegate>();
  engine_->setDelegate(delegate);
  plat::media::testing::MediaServer server(mediaFixtures());
  ASSERT_TRUE(start({server.url("chapters.m4a")}));
  engine_->currentItem()->timeChapters();  // starts loading
  // Loaded and set up: the boundary at the start is announced at once.
  ASSERT_TRUE(runMainUntil([&] { return heard_.count(RWAVPlayer::kNotificationDidCrossTimeBoundry) > 0; }));
  plat::media::AudioSession::shared().resetMediaServices();
  ASSERT_TRUE(runMainUntil([&] { return heard_.count(RWAVPlayer::kNotificationMediaServicesDidReset) == 1; }));
  {
    std::lock_guard lock(delegate->mutex);
    delegate->chapters.clear();
  }
  engine_->play();
  ASSERT_TRUE(runMainUntil([&] { return engine_->currentItem() == nullptr; }));
  std::lock_guard lock(delegate->mutex);
  // "Closing" starts at 4 s: only a boundary crossed while playing names it.
  EXPECT_NE(std::find(delegate->chapters.begin(), delegate->chapters.end(), "Closing"), delegate->chapters.end())
      << ::testing::PrintToString(delegate->chapters);
}

// An item whose chapters loaded before it became current (a held item of a
// list played again) brings no load notice: its chapter boundaries are put
// in place all the same, instead of the times left from before.
TEST_F(RWAVPlayerEngineTest, AnItemWithChaptersLoadedBeforeItBecameCurrentAnnouncesThem) {
  struct HeldManifest : RWPlayerManifest {
    ItemRef held;
    uint64_t count() override { return 1; }
    ItemRef objectAtIndex(uint64_t) override { return held; }
    void _load() override { setCurrentIndex(0); }
  };
  auto delegate = std::make_shared<Delegate>();
  engine_->setDelegate(delegate);
  plat::media::testing::MediaServer server(mediaFixtures());
  auto manifest = std::make_shared<HeldManifest>();
  manifest->held = std::make_shared<RWPlayerItem>(server.url("chapters.m4a"));
  manifest->held->setManifest(manifest);
  // Loaded, and the load announced, while the item is no engine's current one.
  bool announced = false;
  auto token = plat::LocalNotificationCenter::shared().addObserver(
      RWPlayerItem::kDidLoadChaptersNotification, [&](const std::string&, const plat::ValueRef&) { announced = true; });
  manifest->held->timeChapters();  // starts loading
  ASSERT_TRUE(runMainUntil([&] { return announced; }));
  plat::LocalNotificationCenter::shared().removeObserver(token);
  // What an earlier item left.
  engine_->removeAllTimeObservers();
  engine_->addTimeObserver(100);
  engine_->setManifest(manifest);
  ASSERT_TRUE(runMainUntil([&] { return engine_->currentItem() == manifest->held; }));
  engine_->play();
  ASSERT_TRUE(runMainUntil([&] { return engine_->currentItem() == nullptr; }));
  std::lock_guard lock(delegate->mutex);
  EXPECT_NE(std::find(delegate->chapters.begin(), delegate->chapters.end(), "Closing"), delegate->chapters.end())
      << ::testing::PrintToString(delegate->chapters);
}

TEST_F(RWAVPlayerEngineTest, InterruptionsAndALostOutputDevicePause) {
  ASSERT_TRUE(start({mediaFixture("medium.mp3")}));
  auto& session = plat::media::AudioSession::shared();
  struct Case {
    bool playingBefore;
    bool resume;
    uint64_t after;
  } cases[] = {{true, true, RWAVPlayer::kPlaying}, {true, false, RWAVPlayer::kPaused}, {false, true, RWAVPlayer::kPaused}};
  for (const auto& c : cases) {
    if (c.playingBefore) engine_->play();
    else engine_->pause();
    session.beginInterruption();
    EXPECT_EQ(engine_->state(), RWAVPlayer::kPaused);
    session.endInterruption(c.resume);
    EXPECT_EQ(engine_->state(), c.after) << c.playingBefore << c.resume;
  }
  engine_->play();
  session.updateOutputDevices({"pulse/a", "pulse/b"});
  session.updateOutputDevices({"pulse/a"});
  EXPECT_EQ(engine_->state(), RWAVPlayer::kPlaying);
  session.updateOutputDevices({"pulse/b"});
  EXPECT_EQ(engine_->state(), RWAVPlayer::kPaused);
}

// Playing takes a background task on the main thread and pausing ends it
// there: whatever the main thread has not got to yet, once it has, the task
// held follows the state the playback queue applied last.
TEST_F(RWAVPlayerEngineTest, TheBackgroundTaskFollowsTheLastStateApplied) {
  plat::app::Application app;
  plat::app::Application::setShared(&app);
  const std::vector<std::string> held{"RWAVPlayer"}, none;
  struct Case {
    const char* name;
    bool heldBefore;
    std::vector<bool> applied;  // playing or paused, in order
    const std::vector<std::string>& expected;
  } cases[] = {
      {"play, pause", false, {true, false}, none},
      {"pause, play", true, {false, true}, held},
      {"play, pause, play", false, {true, false, true}, held},
  };
  auto drainMain = [] {
    auto drained = std::make_shared<std::atomic<bool>>(false);
    plat::SerialQueue::main()->async([drained] { *drained = true; });
    return runMainUntil([&] { return drained->load(); });
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RWAVPlayer::performAsync([&] { engine_->applyBackgroundTaskForTesting(c.heldBefore); });
    ASSERT_TRUE(runMainUntil([&] { return app.backgroundTaskNames() == (c.heldBefore ? held : none); }));
    // One turn of the playback queue while the main thread is busy.
    auto done = std::make_shared<std::atomic<bool>>(false);
    RWAVPlayer::performAsync([&, done] {
      for (bool playing : c.applied) engine_->applyBackgroundTaskForTesting(playing);
      *done = true;
    });
    ASSERT_TRUE(plat::testing::eventually([&] { return done->load(); }));
    ASSERT_TRUE(drainMain());
    EXPECT_EQ(app.backgroundTaskNames(), c.expected);
    RWAVPlayer::performAsync([&] { engine_->applyBackgroundTaskForTesting(false); });
    ASSERT_TRUE(runMainUntil([&] { return app.backgroundTaskNames().empty(); }));
  }
  plat::app::Application::setShared(nullptr);
}

TEST_F(RWAVPlayerEngineTest, SleepFadesOutToAPauseAndLeavesFullVolume) {
  ASSERT_TRUE(start({mediaFixture("medium.mp3")}));
  // Paused: at once.
  engine_->play();
  engine_->pause();
  ASSERT_TRUE(runMainUntil([&] { return !engine_->isPlaybackActive(); }));
  bool done = false;
  engine_->fadeOutWithDuration(2, [&] { done = true; });
  EXPECT_TRUE(done);
  engine_->play();
  ASSERT_TRUE(playing());
  // The sleep timer's action (fade out, then pause), which returns at once;
  // the test waits for the paused state itself.
  engine_->sleep();
  engine_->sleep();  // ignored while the fade runs
  ASSERT_TRUE(runMainUntil([&] { return engine_->state() == RWAVPlayer::kPaused; }));
  EXPECT_EQ(engine_->player()->volume(), 1.0);
}

// The sleep timer on the manual clock: 15 minutes chosen while playing is
// silent at 900 s (fired at 898, then the 2-second fade); a pause keeps what
// was left, and a choice made while paused from another mode starts in full
// once playing again.
TEST_F(RWAVPlayerEngineTest, TheSleepTimerKeepsItsTimeOverAPauseAndStopsOnce) {
  ASSERT_TRUE(start({mediaFixture("medium.mp3")}));
  plat::ManualClock clock;
  // Until the playback queue has applied what was asked before (the core's
  // rate alone may still be the one it had).
  auto settled = [&] {
    auto done = std::make_shared<std::atomic<bool>>(false);
    RWAVPlayer::performAsync([done] { *done = true; });
    return runMainUntil([done] { return done->load(); });
  };
  engine_->play();
  ASSERT_TRUE(playing());
  engine_->setAutoStop(RWAVPlayer::kAutoStopTimer);
  engine_->setAutoStopTimerTime(900);
  EXPECT_DOUBLE_EQ(engine_->autoStopTimeRemaining(), 900);
  clock.advance(500.0);
  EXPECT_DOUBLE_EQ(engine_->autoStopTimeRemaining(), 400);

  engine_->pause();
  ASSERT_TRUE(settled());
  clock.advance(100.0);
  EXPECT_DOUBLE_EQ(engine_->autoStopTimeRemaining(), 400);
  engine_->pause();  // a second pause keeps it
  ASSERT_TRUE(settled());
  EXPECT_DOUBLE_EQ(engine_->autoStopTimeRemaining(), 400);

  engine_->play();
  ASSERT_TRUE(playing());
  ASSERT_TRUE(settled());
  EXPECT_DOUBLE_EQ(engine_->autoStopTimeRemaining(), 400);
  clock.advance(397.9);
  EXPECT_EQ(engine_->autoStop(), RWAVPlayer::kAutoStopTimer);
  EXPECT_EQ(engine_->state(), RWAVPlayer::kPlaying);
  clock.advance(0.2);  // fired: the fade runs, the mode is off
  EXPECT_EQ(engine_->autoStop(), RWAVPlayer::kAutoStopOff);
  clock.advance(2.1);
  ASSERT_TRUE(runMainUntil([&] { return engine_->state() == RWAVPlayer::kPaused; }));
  EXPECT_EQ(engine_->player()->volume(), 1.0);

  // From another mode while paused: nothing runs until playing, then the full length.
  ASSERT_TRUE(settled());
  engine_->setAutoStop(RWAVPlayer::kAutoStopItem);
  engine_->setAutoStop(RWAVPlayer::kAutoStopTimer);
  engine_->setAutoStopTimerTime(300);
  clock.advance(1000.0);
  EXPECT_LT(engine_->autoStopTimeRemaining(), 0);
  engine_->play();
  ASSERT_TRUE(playing());
  ASSERT_TRUE(settled());
  EXPECT_DOUBLE_EQ(engine_->autoStopTimeRemaining(), 300);
  clock.advance(298.1);
  clock.advance(2.1);
  ASSERT_TRUE(runMainUntil([&] { return engine_->state() == RWAVPlayer::kPaused; }));
  EXPECT_EQ(engine_->autoStop(), RWAVPlayer::kAutoStopOff);
  // Playing again: nothing left to stop it.
  engine_->play();
  ASSERT_TRUE(playing());
  ASSERT_TRUE(settled());
  clock.advance(20.0);
  EXPECT_EQ(engine_->state(), RWAVPlayer::kPlaying);
  // Paused before the clock goes: no periodic tick of the core is left to
  // meet the engine's end.
  engine_->pause();
  ASSERT_TRUE(settled());
  ASSERT_TRUE(runMainUntil([&] { return !engine_->isPlaybackActive(); }));
}

// "When the current episode ends": paused with the next item current, and
// only once.
TEST_F(RWAVPlayerEngineTest, TheEndOfEpisodeStopPausesOnTheNextItemOnce) {
  ASSERT_TRUE(start({mediaFixture("short.mp3"), mediaFixture("short.mp3"), mediaFixture("short.mp3")}));
  engine_->setAutoStop(RWAVPlayer::kAutoStopItem);
  engine_->play();
  ASSERT_TRUE(playing());
  // The move to the next item shows as paused for a moment too: the stop is
  // its pause with the mode cleared.
  ASSERT_TRUE(runMainUntil([&] {
    return manifest_->currentIndex() == 1 && engine_->autoStop() == RWAVPlayer::kAutoStopOff &&
           engine_->state() == RWAVPlayer::kPaused;
  }));
  ASSERT_TRUE(engine_->currentItem());
  EXPECT_EQ(engine_->currentItem()->manifestIndex(), 1u);
  // Cleared: the next end moves on playing.
  engine_->play();
  ASSERT_TRUE(runMainUntil([&] { return manifest_->currentIndex() == 2; }));
  EXPECT_EQ(engine_->state(), RWAVPlayer::kPlaying);
}

TEST_F(RWAVPlayerEngineTest, TheSpeedIndexIsStoredAndReadByTheNextEngine) {
  ASSERT_TRUE(start({mediaFixture("medium.mp3")}));
  engine_->play();
  ASSERT_TRUE(playing());
  engine_->setPlaybackSpeed(RWAVPlayer::playbackSpeedForRate(1.25f));
  ASSERT_TRUE(runMainUntil([&] { return engine_->rate() == 1.25f; }));
  engine_->pause();
  TearDown();
  RWAVPlayer::Options options;
  options.headless = true;
  engine_ = RWAVPlayer::createForTesting(options);
  ASSERT_TRUE(runMainUntil([&] { return engine_->playbackSpeed() == 4; }));
}

// A pause's rate report that waits on the playback queue when the engine
// goes: the work it queues lands behind the destructor's and must find the
// engine gone, not its freed fields (AddressSanitizer tells).
TEST_F(RWAVPlayerEngineTest, ARateReportQueuedAsTheEngineGoesTouchesNothingOfIt) {
  ASSERT_TRUE(start({mediaFixture("medium.mp3")}));
  engine_->play();
  ASSERT_TRUE(playing());
  // The pause's work waits behind `before`, so that `held` is queued ahead
  // of the rate report the pause queues. `held` then holds the queue until
  // the destructor waits for it too.
  std::promise<void> before, release;
  std::shared_future<void> started = before.get_future().share(), released = release.get_future().share();
  RWAVPlayer::performAsync([started] { started.wait(); });
  engine_->pause();
  RWAVPlayer::performAsync([released] { released.wait(); });
  before.set_value();
  std::atomic<pid_t> ender{0};
  std::atomic<bool> gone{false};
  std::thread ending([&, engine = std::move(engine_)]() mutable {
    ender = static_cast<pid_t>(syscall(SYS_gettid));
    engine.reset();
    gone = true;
  });
  // Blocked: waiting for the queue in the destructor.
  auto blocked = [&] {
    if (ender == 0) return false;
    std::ifstream stat("/proc/self/task/" + std::to_string(ender.load()) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S';
  };
  EXPECT_TRUE(runMainUntil(blocked));
  // And the queue holds again after the destructor's work, until the
  // engine is freed: the report's work comes after that. (Bounded, in case
  // the destructor was not queued yet: the test then proves nothing.)
  std::promise<void> freed;
  std::shared_future<void> wasFreed = freed.get_future().share();
  RWAVPlayer::performAsync([wasFreed] { wasFreed.wait_for(std::chrono::seconds(10)); });
  release.set_value();
  EXPECT_TRUE(runMainUntil([&] { return gone.load(); }));
  freed.set_value();
  ending.join();
  // What the report queued has run.
  RWAVPlayer::playbackQueue()->sync([] {});
}

}  // namespace

namespace {

double nowPlayingNumber(const char* key) {
  return plat::remote::NowPlayingInfoCenter::number(plat::remote::NowPlayingInfoCenter::shared().nowPlayingInfo().values,
                                                   key, -99);
}

std::string nowPlayingTitle() {
  auto title = plat::remote::NowPlayingInfoCenter::shared().nowPlayingInfo().values->entry(
      plat::remote::NowPlayingInfo::kTitle);
  return title ? title->str() : "";
}

}  // namespace

// What plays now: the chapter's title before the item's, the chapter number,
// the queue's place, rate 0 while paused and negated in a backward scan.
TEST_F(RWAVPlayerEngineTest, NowPlayingInformationFollowsTheChapterQueueAndRate) {
  using plat::remote::NowPlayingInfo;
  plat::media::testing::MediaServer server(mediaFixtures());
  ASSERT_TRUE(start({server.url("chapters.m4a"), server.url("chapters.m4a")}));
  auto item = engine_->currentItem();
  item->setTitle("Episode");
  ASSERT_TRUE(runMainUntil([&] { return heard_.count(RWAVPlayer::kNotificationDidCrossTimeBoundry) > 0; }));
  engine_->pause();
  engine_->nextRemote();
  ASSERT_EQ(engine_->currentChapterIndex(), 1u);
  ASSERT_TRUE(engine_->currentChapter());
  const std::string expected = engine_->currentChapter()->title() + " - Episode";
  // The move's completion publishes on the playback queue.
  EXPECT_TRUE(runMainUntil([&] { return nowPlayingTitle() == expected; })) << nowPlayingTitle();
  EXPECT_EQ(nowPlayingNumber(NowPlayingInfo::kChapterNumber), 1);
  EXPECT_EQ(nowPlayingNumber(NowPlayingInfo::kPlaybackQueueIndex), 0);
  EXPECT_EQ(nowPlayingNumber(NowPlayingInfo::kPlaybackQueueCount), 2);
  EXPECT_EQ(nowPlayingNumber(NowPlayingInfo::kDefaultPlaybackRate), 1.0);
  engine_->updateNowPlayingInfo();
  EXPECT_EQ(nowPlayingNumber(NowPlayingInfo::kPlaybackRate), 0);
  const uint64_t published = plat::remote::NowPlayingInfoCenter::shared().generation();
  engine_->updateNowPlayingInfo();  // nothing changed: nothing published
  EXPECT_EQ(plat::remote::NowPlayingInfoCenter::shared().generation(), published);
  engine_->play();
  engine_->startSeek(false);
  EXPECT_LT(nowPlayingNumber(NowPlayingInfo::kPlaybackRate), 0);
  engine_->endSeek();
  // Without an item, nothing plays.
  engine_->setManifest(nullptr);
  ASSERT_TRUE(runMainUntil([&] { return engine_->currentItem() == nullptr; }));
  engine_->updateNowPlayingInfo();
  EXPECT_EQ(plat::remote::NowPlayingInfoCenter::shared().nowPlayingInfo().values->size(), 0u);
}
