// The TV playback adapter over a real engine playing the project's sample
// media: its state table, scanning, the start sentinel, elapsed-time
// observers, queue moves, the subtitle options and choices, and the
// coalesced refresh after settings changes.
#include "podcasts/Source/QTV/BWTVPlayback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/dispatch/SerialQueue.h"
#include "platform/media/testing/MediaFixtures.h"
#include "platform/notify/LocalNotificationCenter.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/testing/ScopedPlatformRoot.h"
#include "platform/ui/TVAudioVideoSettings.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Engine/RWAVPlayer.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Items/RWPlayerItem.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/NowPlaying/Models/RWPlayerManifest.h"
#include "podcasts/Source/QTV/BWTVMediaItem.h"
#include "podcasts/Source/QTV/BWTVPlaylist.h"

namespace {

using plat::testing::runMainUntil;
using plat::ui::TVAudioVideoSettings;
using plat::ui::TVPlaybackState;
using plat::ui::TVSubtitleOption;
using Kind = TVSubtitleOption::Kind;

class ListManifest : public RWPlayerManifest {
 public:
  explicit ListManifest(std::vector<std::string> files) : files_(std::move(files)) {}
  uint64_t count() override { return files_.size(); }
  ItemRef objectAtIndex(uint64_t index) override {
    if (index >= files_.size()) return nullptr;
    auto item = std::make_shared<RWPlayerItem>(plat::media::testing::mediaFixture(files_[index]));
    item->setTitle("Item " + std::to_string(index));
    item->setManifest(shared_from_this());
    return item;
  }
  void _load() override { setCurrentIndex(0); }

 private:
  std::vector<std::string> files_;
};

// Runs the main loop until what is queued on it now has run.
bool drainMain() {
  bool ran = false;
  plat::SerialQueue::main()->async([&] { ran = true; });
  return runMainUntil([&] { return ran; });
}

// Holds the engine's playback queue in one task from construction until
// release(): the engine's own answers to what a test sets by hand (the
// platform player's reports, the loading it starts or ends) wait, so they
// cannot overwrite the states a test reads meanwhile. Made on main, which it
// runs until the queue is parked (a task before it may wait for main).
class HeldPlaybackQueue {
 public:
  HeldPlaybackQueue() {
    RWAVPlayer::playbackQueue()->async([gate = gate_] {
      std::unique_lock lock(gate->mutex);
      gate->parked = true;
      gate->changed.notify_all();
      gate->changed.wait(lock, [&] { return gate->released; });
    });
    parked_ = runMainUntil([gate = gate_] {
      std::lock_guard lock(gate->mutex);
      return gate->parked;
    });
  }
  ~HeldPlaybackQueue() { release(); }
  HeldPlaybackQueue(const HeldPlaybackQueue&) = delete;
  HeldPlaybackQueue& operator=(const HeldPlaybackQueue&) = delete;
  bool parked() const { return parked_; }
  void release() {
    std::lock_guard lock(gate_->mutex);
    gate_->released = true;
    gate_->changed.notify_all();
  }

 private:
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool parked = false, released = false;
  };
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
  bool parked_ = false;
};

class BWTVPlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::prefs::resetCacheForTesting();
    RWAVPlayer::Options options;
    options.headless = true;
    options.fileRoots = {plat::media::testing::mediaFixtures()};
    engine_ = RWAVPlayer::createForTesting(options);
    playback_ = BWTVPlayback::create(*engine_);
    auto& centre = plat::LocalNotificationCenter::shared();
    tokens_.push_back(centre.addObserver(BWTVPlayback::kCurrentMediaItemDidChange,
                                         [this](const std::string&, const plat::ValueRef&) { ++itemChanges_; }));
    tokens_.push_back(centre.addObserver(BWTVPlayback::kMediaItemMetadataDidChange,
                                         [this](const std::string&, const plat::ValueRef&) { ++metadataAnswers_; }));
  }
  void TearDown() override {
    for (auto t : tokens_) plat::LocalNotificationCenter::shared().removeObserver(t);
    playback_.reset();
    EXPECT_TRUE(plat::testing::resetWhileMainRuns(engine_));
    plat::prefs::resetCacheForTesting();
  }
  // Gives the engine a queue and waits until its first item is ready
  // (the engine hands an item to the platform player once asked to play),
  // then pauses there.
  void load(std::vector<std::string> files) {
    engine_->setManifest(std::make_shared<ListManifest>(std::move(files)));
    ASSERT_TRUE(runMainUntil([&] { return engine_->currentItem() != nullptr; }));
    readyAt(0);
  }
  void readyAt(uint64_t index) {
    engine_->play();
    // The manifest moves to its next index before the engine has changed
    // items: until the change is done the old item still answers ready.
    ASSERT_TRUE(runMainUntil([&] {
      const auto changing = engine_->changingItems();
      return engine_->manifest()->currentIndex() == index && !changing.first && !changing.second &&
             engine_->currentItem() == engine_->manifest()->currentItem() && engine_->playerItemIsReadyToPlay() &&
             engine_->isPlaybackActive();
    }));
    engine_->pause();
    ASSERT_TRUE(runMainUntil([&] { return !engine_->isUpdatingCurrentTime(); }));
    // Each item change loads the item's media selection and refreshes the
    // subtitles when it answers: a late answer would be one more refresh in
    // the middle of a test, so every one has come first.
    ASSERT_TRUE(runMainUntil([&] { return itemChanges_ > 0 && metadataAnswers_ == itemChanges_.load(); },
                             std::chrono::seconds(120)));
    ASSERT_TRUE(drainMain());
  }
  std::vector<Kind> kinds() {
    std::vector<Kind> out;
    for (const auto& o : playback_->subtitleOptions().value_or(std::vector<TVSubtitleOption>{})) out.push_back(o.kind());
    return out;
  }

  plat::testing::ScopedPlatformRoot root_;
  std::vector<plat::LocalNotificationCenter::Token> tokens_;
  std::atomic<int> itemChanges_{0}, metadataAnswers_{0};
  std::unique_ptr<RWAVPlayer> engine_;
  std::shared_ptr<BWTVPlayback> playback_;
};

TEST_F(BWTVPlaybackTest, StatesFollowTheEngine) {
  // Paused without an item: stopped; scanning wins over everything.
  EXPECT_EQ(playback_->state(), TVPlaybackState::kStopped);
  EXPECT_EQ(playback_->subtitleOptions(), std::nullopt);  // no item, so not ready
  EXPECT_EQ(playback_->selectedSubtitleOption(), std::nullopt);
  engine_->scanWithRate(2);
  EXPECT_EQ(playback_->state(), TVPlaybackState::kScanning);
  engine_->scanWithRate(0);

  load({"medium.mp3", "short.mp3"});
  EXPECT_EQ(playback_->state(), TVPlaybackState::kPaused);
  // The states below are set by hand; the engine's answers to them wait until the end.
  HeldPlaybackQueue held;
  ASSERT_TRUE(held.parked());
  struct Case {
    uint64_t state, loadState;
    TVPlaybackState expected;
  } cases[] = {{RWAVPlayer::kPlaying, RWAVPlayer::kStalled, TVPlaybackState::kLoading},
               {RWAVPlayer::kPlaying, RWAVPlayer::kLoading, TVPlaybackState::kPlaying},
               {RWAVPlayer::kPlaying, RWAVPlayer::kPlayable, TVPlaybackState::kPlaying},
               {RWAVPlayer::kPaused, RWAVPlayer::kStalled, TVPlaybackState::kPaused}};
  for (const auto& c : cases) {
    engine_->setState(c.state);
    engine_->setLoadState(c.loadState);
    EXPECT_EQ(playback_->state(), c.expected) << c.state << " " << c.loadState;
  }
  engine_->setLoadState(RWAVPlayer::kPlayable);

  // A scan posts the state change it made, from the old state to the new.
  std::vector<std::pair<std::string, std::string>> changes;
  auto token = plat::LocalNotificationCenter::shared().addObserver(
      BWTVPlayback::kStateDidChange, [&](const std::string&, const plat::ValueRef& info) {
        if (info && info->entry(BWTVPlayback::kOldState))
          changes.emplace_back(info->entry(BWTVPlayback::kOldState)->str(), info->entry(BWTVPlayback::kNewState)->str());
      });
  playback_->scanWithRate(-2);
  EXPECT_FALSE(engine_->scanRate() == 0);
  playback_->scanWithRate(0);
  plat::LocalNotificationCenter::shared().removeObserver(token);
  ASSERT_GE(changes.size(), 2u);
  EXPECT_EQ(changes.front(), (std::pair<std::string, std::string>{"paused", "scanning"}));
  EXPECT_EQ(changes.back(), (std::pair<std::string, std::string>{"scanning", "paused"}));
}

TEST_F(BWTVPlaybackTest, TransportTimesAndTheQueue) {
  load({"medium.mp3", "short.mp3"});
  // The adapter saw the manifest arrive: its play list shows the queue.
  ASSERT_NE(playback_->playlist(), nullptr);
  EXPECT_EQ(playback_->playlist()->count(), 2u);
  ASSERT_NE(playback_->currentMediaItem(), nullptr);
  EXPECT_EQ(playback_->currentMediaItem()->mediaItemMetadataForProperty("title").value->str(), "Item 0");

  // The start sentinel seeks to 0; a negative time reaches the engine, which keeps 0.
  playback_->setElapsedTime(30);
  EXPECT_DOUBLE_EQ(playback_->elapsedTime(), 30);
  ASSERT_TRUE(runMainUntil([&] { return !engine_->isUpdatingCurrentTime(); }));
  playback_->setElapsedTime(BWTVPlayback::kStartOfItem);
  EXPECT_DOUBLE_EQ(playback_->elapsedTime(), 0);
  ASSERT_TRUE(runMainUntil([&] { return !engine_->isUpdatingCurrentTime(); }));
  playback_->setElapsedTime(-4);
  EXPECT_DOUBLE_EQ(playback_->elapsedTime(), 0);
  ASSERT_TRUE(runMainUntil([&] { return !engine_->isUpdatingCurrentTime(); }));

  // The rate used for playback is the normal one whatever the speed.
  engine_->setPlaybackSpeed(2);
  EXPECT_DOUBLE_EQ(playback_->rateUsedForPlayback(), 1.0);
  engine_->setPlaybackSpeed(0);

  // Stop only pauses: play resumes where it was.
  playback_->setElapsedTime(20);
  ASSERT_TRUE(runMainUntil([&] { return !engine_->isUpdatingCurrentTime(); }));
  playback_->play();
  ASSERT_TRUE(runMainUntil([&] { return playback_->state() == TVPlaybackState::kPlaying; }));
  playback_->stop();
  EXPECT_EQ(playback_->state(), TVPlaybackState::kPaused);
  const double kept = playback_->elapsedTime();
  EXPECT_GE(kept, 20);
  playback_->play();
  EXPECT_GE(playback_->elapsedTime(), kept);
  playback_->pause();

  // Moves stop at the ends of the queue; other directions do nothing.
  playback_->changeMediaInDirection(1);  // first item: nothing before it
  playback_->changeMediaInDirection(7);
  ASSERT_TRUE(drainMain());
  EXPECT_EQ(engine_->manifest()->currentIndex(), 0u);
  playback_->changeMediaInDirection(0);
  ASSERT_TRUE(runMainUntil([&] { return engine_->manifest()->currentIndex() == 1; }));
  playback_->changeMediaInDirection(0);  // last item: nothing after it
  ASSERT_TRUE(drainMain());
  EXPECT_EQ(engine_->manifest()->currentIndex(), 1u);
  EXPECT_EQ(playback_->currentMediaItem()->mediaItemMetadataForProperty("title").value->str(), "Item 1");
}

TEST_F(BWTVPlaybackTest, ElapsedTimeObserversAreCalledFromASnapshot) {
  std::vector<std::string> calls;
  std::string selfRemoving;
  selfRemoving = playback_->addElapsedTimeObserver([&](std::optional<double> date, bool hasDate, double, double) {
    EXPECT_FALSE(date);
    EXPECT_FALSE(hasDate);
    calls.push_back("removing");
    playback_->removeElapsedTimeObserverWithToken(selfRemoving);
  });
  std::string other = playback_->addElapsedTimeObserver([&](std::optional<double>, bool, double, double) { calls.push_back("other"); });
  EXPECT_NE(selfRemoving, other);
  auto& centre = plat::LocalNotificationCenter::shared();
  centre.post(RWAVPlayer::kNotificationPeriodicUpdate);
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ(calls, (std::vector<std::string>{"other", "removing"}));
  calls.clear();
  centre.post(RWAVPlayer::kNotificationPeriodicUpdate);
  EXPECT_EQ(calls, (std::vector<std::string>{"other"}));
  playback_->removeElapsedTimeObserverWithToken("not a token");
  playback_->removeElapsedTimeObserverWithToken(other);
  calls.clear();
  centre.post(RWAVPlayer::kNotificationPeriodicUpdate);
  EXPECT_TRUE(calls.empty());
}

// A screen opened while a queue already plays shows that queue at once, and the next queue when it comes.
TEST_F(BWTVPlaybackTest, AnAdapterMadeOverAPlayingQueueShowsItAndTheNextOne) {
  // Made with no queue, an adapter has no play list until one comes.
  EXPECT_EQ(playback_->playlist(), nullptr);
  EXPECT_EQ(playback_->currentMediaItem(), nullptr);
  load({"short.mp3"});
  auto late = BWTVPlayback::create(*engine_);
  ASSERT_NE(late->playlist(), nullptr);
  EXPECT_EQ(late->playlist()->count(), 1u);
  ASSERT_NE(late->currentMediaItem(), nullptr);
  EXPECT_EQ(late->currentMediaItem()->mediaItemMetadataForProperty("title").value->str(), "Item 0");
  late->changeMediaInDirection(0);  // nothing after the one item: ignored
  EXPECT_EQ(engine_->manifest()->currentIndex(), 0u);
  engine_->setManifest(std::make_shared<ListManifest>(std::vector<std::string>{"medium.mp3", "short.mp3"}));
  ASSERT_TRUE(runMainUntil([&] { return late->tvPlaylist()->manifest() == engine_->manifest(); }));
  EXPECT_EQ(late->playlist()->count(), 2u);
}

TEST_F(BWTVPlaybackTest, SubtitleOptionsAndChoices) {
  auto& settings = TVAudioVideoSettings::shared();
  settings.setSubtitleDisplayType(TVAudioVideoSettings::kAutomatic);
  settings.setPreferSDHOverRegularSubtitles(false);
  settings.setPreferredSubtitleLanguageCode(std::nullopt);

  // A ready item without subtitles: off alone.
  load({"short.mp3", "subtitles.mkv"});
  EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::kOff}));

  engine_->nextMediaItem();
  readyAt(1);
  // The file's tracks are probed by the engine: slow on a loaded machine.
  ASSERT_TRUE(runMainUntil([&] { return kinds().size() == 5; }, std::chrono::seconds(120)));
  auto options = *playback_->subtitleOptions();
  EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::kOff, Kind::kAutomatic, Kind::kSubtitle, Kind::kSubtitle, Kind::kSubtitle}));
  EXPECT_EQ(options[2].displayName(), "English");
  EXPECT_EQ(options[3].displayName(), "English SDH");
  EXPECT_EQ(options[4].languageCode(), "fra");

  // Preferring SDH sorts it first (the refresh follows the setting).
  settings.setPreferSDHOverRegularSubtitles(true);
  ASSERT_TRUE(drainMain());
  EXPECT_EQ(playback_->subtitleOptions()->at(2).displayName(), "English SDH");
  settings.setPreferSDHOverRegularSubtitles(false);
  ASSERT_TRUE(drainMain());
  options = *playback_->subtitleOptions();

  // Automatic display without an override: the automatic option is the selection.
  EXPECT_EQ(playback_->selectedSubtitleOption()->kind(), Kind::kAutomatic);

  // For this item only: settings untouched, the override set, the track shown.
  int notices = 0;
  auto token = playback_->notices().addObserver("selectedSubtitleOption", [&](const std::string&, bool prior) {
    if (!prior) ++notices;
  });
  playback_->setSelectedSubtitleOption(options[4], false);
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(playback_->temporarySubtitleOverrideType(), BWTVPlayback::kTemporarySubtitleOverride);
  EXPECT_EQ(settings.subtitleDisplayType(), TVAudioVideoSettings::kAutomatic);
  EXPECT_EQ(settings.preferredSubtitleLanguageCode(), std::nullopt);
  EXPECT_EQ(engine_->player()->subtitleCriteria(), (plat::media::Player::SubtitleCriteria{{"fra"}, true}));
  // The forced-only track shows as off, never as automatic while the override holds.
  ASSERT_TRUE(runMainUntil([&] { return playback_->selectedSubtitleOption() == TVSubtitleOption::off(); }));
  EXPECT_EQ(playback_->selectedSubtitleOption()->track(), options[4].track());

  // As the global preference: always on in that language, no override.
  playback_->setSelectedSubtitleOption(options[2]);
  EXPECT_EQ(playback_->temporarySubtitleOverrideType(), std::nullopt);
  EXPECT_EQ(settings.subtitleDisplayType(), TVAudioVideoSettings::kAlwaysOn);
  EXPECT_EQ(settings.preferredSubtitleLanguageCode(), "eng");
  EXPECT_EQ(engine_->player()->subtitleCriteria(), std::nullopt);
  ASSERT_TRUE(runMainUntil([&] { return playback_->selectedSubtitleOption() == options[2]; }));

  // Off: display type 0, no language.
  playback_->setSelectedSubtitleOption(TVSubtitleOption::off());
  EXPECT_EQ(settings.subtitleDisplayType(), TVAudioVideoSettings::kOff);
  EXPECT_EQ(settings.preferredSubtitleLanguageCode(), std::nullopt);
  playback_->notices().removeObserver(token);
}

class Surface : public plat::ui::TVVideoSurface {
 public:
  Surface(std::string name, bool primary, std::vector<std::string>& told) : name_(std::move(name)), primary_(primary), told_(told) {}
  bool isPrimarySubtitleDisplayer() const override { return primary_; }
  void setPlayer(std::shared_ptr<plat::media::Player> player) override {
    if (player) told_.push_back(name_);
  }

 private:
  std::string name_;
  bool primary_;
  std::vector<std::string>& told_;
};

TEST_F(BWTVPlaybackTest, AfterAMediaServicesResetThePrimarySubtitleSurfaceComesFirst) {
  load({"short.mp3"});  // the engine makes its platform player with its first item
  ASSERT_NE(engine_->player(), nullptr);
  std::vector<std::string> told, notices;
  auto a = std::make_shared<Surface>("a", false, told);
  auto b = std::make_shared<Surface>("b", false, told);
  auto primary = std::make_shared<Surface>("primary", true, told);
  for (const auto& s : {a, b, primary}) playback_->addWeakReferenceToVideoView(s);
  playback_->addWeakReferenceToVideoView(nullptr);
  {
    auto gone = std::make_shared<Surface>("gone", true, told);
    playback_->addWeakReferenceToVideoView(gone);
  }
  playback_->removeWeakReferenceToVideoView(b);
  playback_->notices().addObserver("avPlayer", [&](const std::string&, bool prior) { notices.push_back(prior ? "will" : "did"); });
  auto& centre = plat::LocalNotificationCenter::shared();
  centre.post(RWAVPlayer::kNotificationMediaServicesWillReset);
  centre.post(RWAVPlayer::kNotificationMediaServicesDidReset);
  EXPECT_EQ(notices, (std::vector<std::string>{"will", "did"}));
  EXPECT_EQ(told, (std::vector<std::string>{"primary", "a"}));
  EXPECT_EQ(playback_->avPlayer(), engine_->player());
}

TEST_F(BWTVPlaybackTest, ABurstOfSettingsChangesRefreshesOnce) {
  load({"subtitles.mkv"});
  // Only the settings refresh: a late report of the engine's (a load state, an item status) waits.
  HeldPlaybackQueue held;
  ASSERT_TRUE(held.parked());
  int refreshes = 0;
  auto token = playback_->notices().addObserver("subtitleOptions", [&](const std::string&, bool prior) {
    if (!prior) ++refreshes;
  });
  auto& settings = TVAudioVideoSettings::shared();
  settings.setSubtitleDisplayType(TVAudioVideoSettings::kAlwaysOn);
  settings.setPreferredSubtitleLanguageCode("fra");
  settings.setPreferSDHOverRegularSubtitles(!settings.preferSDHOverRegularSubtitles());
  EXPECT_EQ(refreshes, 0);  // on a later turn of the loop
  ASSERT_TRUE(drainMain());
  EXPECT_EQ(refreshes, 1);
  // A setting written again with its value is no change.
  settings.setPreferredSubtitleLanguageCode("fra");
  ASSERT_TRUE(drainMain());
  EXPECT_EQ(refreshes, 1);
  playback_->notices().removeObserver(token);
}

}  // namespace
