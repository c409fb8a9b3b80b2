// The sleep timer's sheet over a real engine on the manual clock: its
// entries, check marks, and a choice applied to the auto-stop.
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/NowPlaying/RWSleepTimerController.h"

#include <gtest/gtest.h>

#include "platform/clock/ManualClock.h"
#include "platform/media/testing/MediaFixtures.h"
#include "platform/media/testing/MediaServer.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/testing/ScopedPlatformRoot.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Engine/RWAVPlayer.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Items/RWPlayerItem.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/NowPlaying/Models/RWPlayerManifest.h"

namespace {

using plat::testing::runMainUntil;

// A manifest of one item, enough to make the engine take a file or URL as its current item.
class SingleItem : public RWPlayerManifest {
 public:
  explicit SingleItem(std::string url) : url_(std::move(url)) {}
  uint64_t count() override { return 1; }
  // Ignores the index and builds a new item on each call. shared_from_this needs the manifest to
  // be owned by a shared_ptr already, which is why the tests create it with make_shared.
  ItemRef objectAtIndex(uint64_t) override {
    auto item = std::make_shared<RWPlayerItem>(url_);
    item->setManifest(shared_from_this());
    return item;
  }
  // Loading just selects index 0; start() then waits for the item to become current.
  void _load() override { setCurrentIndex(0); }

 private:
  std::string url_;
};

// Records the reported modes in order. A test must hold it in its own shared_ptr, because the
// controller keeps a weak reference.
struct Told : RWSleepTimerDelegate {
  std::vector<uint64_t> modes;
  void sleepTimerViewControllerDidSelectStopMode(RWSleepTimerController&, uint64_t mode) override {
    modes.push_back(mode);
  }
};

std::vector<std::string> titles(const RWSleepTimerController::Sheet& sheet) {
  std::vector<std::string> out;
  for (const auto& a : sheet.alert.actions) out.push_back(a.title);
  return out;
}

// Returning the titles of all checked entries lets one comparison prove both that the expected
// entry is checked and that no other is.
std::vector<std::string> checked(const RWSleepTimerController::Sheet& sheet) {
  std::vector<std::string> out;
  for (const auto& a : sheet.alert.actions)
    if (a.checked) out.push_back(a.title);
  return out;
}

class RWSleepTimerControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reset before and after a test, so cached preferences do not carry over from one test to the
    // next.
    plat::prefs::resetCacheForTesting();
    RWAVPlayer::Options options;
    options.headless = true;
    options.fileRoots = {plat::media::testing::mediaFixtures()};
    engine_ = RWAVPlayer::createForTesting(options);
  }
  void TearDown() override {
    EXPECT_TRUE(plat::testing::resetWhileMainRuns(engine_));
    plat::prefs::resetCacheForTesting();
  }
  // Answers false when no item becomes current, so callers wrap it in ASSERT_TRUE.
  bool start(const std::string& fixture) {
    engine_->setManifest(std::make_shared<SingleItem>(plat::media::testing::mediaFixture(fixture)));
    return runMainUntil([&] { return engine_->currentItem() != nullptr; });
  }

  // Declared before engine_, so it is constructed first and destroyed last.
  plat::testing::ScopedPlatformRoot root_;
  std::unique_ptr<RWAVPlayer> engine_;
};

TEST_F(RWSleepTimerControllerTest, EntriesInOrderAndTheChapterEntryOnlyWithChapters) {
  ASSERT_TRUE(start("medium.mp3"));
  RWSleepTimerController controller(engine_.get());
  auto sheet = controller.alertControllerForSleepTimer();
  EXPECT_EQ(sheet.alert.style, plat::ui::Alert::Style::kActionSheet);
  EXPECT_TRUE(sheet.alert.title.empty());
  EXPECT_EQ(titles(sheet), (std::vector<std::string>{"Off", "In 5 Minutes", "In 10 Minutes", "In 15 Minutes",
                                                     "In 30 Minutes", "In 45 Minutes", "In One Hour",
                                                     "When Current Episode Ends", "Cancel"}));
  EXPECT_EQ(sheet.alert.actions.back().style, plat::ui::AlertAction::Style::kCancel);
  // Off and the episode's end both carry length 0; the mode alone tells them apart here.
  EXPECT_EQ(checked(sheet), std::vector<std::string>{"Off"});
  engine_->setAutoStop(RWAVPlayer::kAutoStopTimer);
  // 1800 s is 30 * 60, the value the "In 30 Minutes" entry compares with.
  engine_->setAutoStopTimerTime(1800);
  // The sheet is built anew because the earlier one keeps the check marks of its own moment.
  EXPECT_EQ(checked(controller.alertControllerForSleepTimer()), std::vector<std::string>{"In 30 Minutes"});

  // An item with time chapters offers the chapter's end before Cancel.
  plat::media::testing::MediaServer server(plat::media::testing::mediaFixtures());
  engine_->setManifest(std::make_shared<SingleItem>(server.url("chapters.m4a")));
  // The URL is tested along with the chapters, so the first file's item cannot satisfy the wait.
  ASSERT_TRUE(runMainUntil([&] {
    auto item = engine_->currentItem();
    return item && item->url() == server.url("chapters.m4a") && !item->timeChapters().empty();
  }));
  const auto withChapters = titles(controller.alertControllerForSleepTimer());
  // Guards the size() - 2 below, which would wrap around for a shorter list.
  ASSERT_GE(withChapters.size(), 2u);
  EXPECT_EQ(withChapters[withChapters.size() - 2], "When Current Chapter Ends");
}

TEST_F(RWSleepTimerControllerTest, FifteenMinutesChosenWhilePlaying) {
  ASSERT_TRUE(start("medium.mp3"));
  engine_->play();
  ASSERT_TRUE(runMainUntil([&] { return engine_->isPlaybackActive(); }));
  // Created once playback is active and before the choice, so the timer's 900 s are counted on a
  // clock that the test advances by hand.
  plat::ManualClock clock;
  RWSleepTimerController controller(engine_.get());
  auto told = std::make_shared<Told>();
  controller.setDelegate(told);
  auto sheet = controller.alertControllerForSleepTimer();
  // Index 3 follows the build order Off, 5, 10, 15.
  sheet.handlers[3]();  // "In 15 Minutes"
  ASSERT_TRUE(runMainUntil([&] { return engine_->autoStopTimeRemaining() > 0; }));
  // 15 * 60 = 900 s, with a small tolerance as the remainder is a computed double.
  EXPECT_NEAR(engine_->autoStopTimeRemaining(), 900, 0.01);
  EXPECT_EQ(told->modes, std::vector<uint64_t>{RWAVPlayer::kAutoStopTimer});
  clock.advance(897.0);
  EXPECT_EQ(engine_->autoStop(), RWAVPlayer::kAutoStopTimer);  // not yet: the fade starts at 898 s
  // 897 + 1 = 898 s: the mode goes back to off here, two seconds before the full 900.
  clock.advance(1.0);
  EXPECT_TRUE(runMainUntil([&] { return engine_->autoStop() == RWAVPlayer::kAutoStopOff; }));
  // A second length chosen in the timer's mode replaces the first.
  sheet.handlers[1]();
  // Handler 1 has just left the engine in timer mode, so this one takes the clearing branch before
  // it stores 10 * 60 = 600.
  sheet.handlers[2]();
  EXPECT_EQ(engine_->autoStop(), RWAVPlayer::kAutoStopTimer);
  EXPECT_EQ(engine_->autoStopTimerTime(), 600);
  // One report per handler run: 15, 5 and 10 minutes. The timer's own return to off added none.
  EXPECT_EQ(told->modes.size(), 3u);
}

}  // namespace
