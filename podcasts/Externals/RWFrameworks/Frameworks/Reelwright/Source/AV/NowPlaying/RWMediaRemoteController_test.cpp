// The transport commands on a real engine over a real file: each command of
// the centre reaches its handler, with the engine's own rules deciding.
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/NowPlaying/RWMediaRemoteController.h"

#include <gtest/gtest.h>

#include "platform/media/testing/MediaFixtures.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/testing/ScopedPlatformRoot.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Engine/RWAVPlayer.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Items/RWPlayerItem.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/NowPlaying/Models/RWPlayerManifest.h"

namespace {

using plat::remote::Command;
using plat::remote::CommandEvent;
using plat::remote::RemoteCommandCenter;
using plat::testing::runMainUntil;

class OneItemManifest : public RWPlayerManifest {
 public:
  explicit OneItemManifest(std::string url) : url_(std::move(url)) {}
  uint64_t count() override { return 1; }
  ItemRef objectAtIndex(uint64_t) override {
    auto item = std::make_shared<RWPlayerItem>(url_);
    item->setManifest(shared_from_this());
    return item;
  }
  void _load() override { setCurrentIndex(0); }

 private:
  std::string url_;
};

CommandEvent event(Command command) {
  CommandEvent e;
  e.command = command;
  return e;
}

class RWMediaRemoteControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::prefs::resetCacheForTesting();
    RWAVPlayer::Options options;
    options.headless = true;
    options.fileRoots = {plat::media::testing::mediaFixtures()};
    engine_ = RWAVPlayer::createForTesting(options);
    remote_ = std::make_unique<RWMediaRemoteController>(*engine_);
  }
  void TearDown() override {
    remote_.reset();
    EXPECT_TRUE(plat::testing::resetWhileMainRuns(engine_));
    plat::prefs::resetCacheForTesting();
  }
  bool settled() { return runMainUntil([&] { return !engine_->isUpdatingCurrentTime(); }); }

  plat::testing::ScopedPlatformRoot root_;
  std::unique_ptr<RWAVPlayer> engine_;
  std::unique_ptr<RWMediaRemoteController> remote_;
};

TEST_F(RWMediaRemoteControllerTest, CommandsDriveTheEngine) {
  RemoteCommandCenter& center = RemoteCommandCenter::shared();
  // Advertised before any command: rates of speeds 1, 0, 2, 3 and the skips.
  EXPECT_EQ(center.target(Command::kChangePlaybackRate).supportedPlaybackRates(),
            (std::vector<float>{0.5f, 1.0f, 1.5f, 2.0f}));
  EXPECT_EQ(center.target(Command::kSkipForward).preferredIntervals(), (std::vector<double>{15, 30}));
  EXPECT_EQ(remote_->copySupportedCommands().size(), 12u);

  // Without an item the position command is ignored.
  CommandEvent position = event(Command::kChangePlaybackPosition);
  position.positionTime = 30;
  EXPECT_EQ(center.send(position), plat::remote::kCommandSuccess);
  EXPECT_EQ(engine_->currentTime(), 0);

  engine_->setManifest(std::make_shared<OneItemManifest>(plat::media::testing::mediaFixture("medium.mp3")));
  ASSERT_TRUE(runMainUntil([&] { return engine_->currentItem() != nullptr; }));
  EXPECT_EQ(center.send(event(Command::kPlay)), plat::remote::kCommandSuccess);
  ASSERT_TRUE(runMainUntil([&] { return engine_->isPlaybackActive() && engine_->isDurationReady(); }));
  center.send(event(Command::kStop));  // paused, item and place kept
  EXPECT_FALSE(engine_->isPlaybackRequested());
  EXPECT_NE(engine_->currentItem(), nullptr);

  // The position is clamped to the item; skips move from the current time.
  struct Case {
    double asked, stored;
  } cases[] = {{-5, 0}, {500, engine_->duration()}, {10, 10}};
  for (const auto& c : cases) {
    position.positionTime = c.asked;
    center.send(position);
    EXPECT_DOUBLE_EQ(engine_->currentTime(), c.stored) << c.asked;
    ASSERT_TRUE(settled());
  }
  CommandEvent skip = event(Command::kSkipBackward);
  skip.interval = 15;
  center.send(skip);  // at 10 s: -5 s asked, the engine keeps 0
  EXPECT_DOUBLE_EQ(engine_->currentTime(), 0);
  ASSERT_TRUE(settled());
  skip.command = Command::kSkipForward;
  skip.interval = 30;
  center.send(skip);
  EXPECT_DOUBLE_EQ(engine_->currentTime(), 30);

  // Rate -1 is a step faster, -2 a step slower, others their own speed.
  struct RateCase {
    float rate;
    uint64_t from, to;
  } rates[] = {{-1, 0, 2}, {-2, 0, 1}, {2.0f, 0, 3}};
  for (const auto& c : rates) {
    engine_->setPlaybackSpeed(c.from);
    CommandEvent change = event(Command::kChangePlaybackRate);
    change.playbackRate = c.rate;
    center.send(change);
    EXPECT_EQ(engine_->playbackSpeed(), c.to) << c.rate;
  }

  // Seeks: begin scans, end plays on; other types do nothing.
  CommandEvent seek = event(Command::kSeekForward);
  seek.seekType = 7;
  center.send(seek);
  EXPECT_FALSE(engine_->isSeeking());
  seek.seekType = CommandEvent::kBeginSeeking;
  center.send(seek);
  EXPECT_TRUE(engine_->isSeeking());
  seek.seekType = CommandEvent::kEndSeeking;
  center.send(seek);
  EXPECT_FALSE(engine_->isSeeking());

  // Gone, the controller answers nothing more.
  remote_.reset();
  EXPECT_EQ(center.send(event(Command::kPause)), plat::remote::kNoHandler);
  EXPECT_TRUE(RemoteCommandCenter::shared().supportedCommands().empty());
}

}  // namespace
