// Test helpers of the player controller and the results controllers that
// follow the player: a library, a headless engine that may play the
// project's media fixtures, a player controller over it, and queues of
// fixture files.
#pragma once

#include <gtest/gtest.h>

#include <atomic>

#include "platform/media/testing/MediaFixtures.h"
#include "platform/testing/RunMainUntil.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Engine/RWAVPlayer.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Database/FRC/BWResultsTestSupport.h"
#include "podcasts/Source/Classes/Database/Updater/BWProcessorManager.h"
#include "podcasts/Source/Classes/Support/BWCompositeManifest.h"
#include "podcasts/Source/Classes/Support/BWItemListManifest.h"
#include "podcasts/Source/Classes/Support/BWPlayReason.h"
#include "podcasts/Source/Classes/Support/BWPlayerController.h"
#include "podcasts/Source/Classes/Support/BWPlayerItem.h"

namespace bw_testing {

class PlayerResultsTest : public LibraryContextTest {
 protected:
  void SetUp() override {
    LibraryContextTest::SetUp();
    RWAVPlayer::Options options;
    options.headless = true;
    options.fileRoots = {plat::media::testing::mediaFixtures()};
    engine = RWAVPlayer::createForTesting(options);
    controller = BWPlayerController::create(*engine);
    // Its play-state changes reach the processors from this engine, not from
    // the process's own (which would be made, with a real audio output).
    BWProcessorManager::sharedInstance().setPlayerForTesting(engine.get());
  }
  void TearDown() override {
    engine->setManifest(nullptr);
    controller->waitForLibraryWork();
    controller.reset();
    BWProcessorManager::sharedInstance().setPlayerForTesting(nullptr);
    // The engine waits for its playback queue as it goes, and what that
    // queue still does may wait for the main thread.
    EXPECT_TRUE(plat::testing::resetWhileMainRuns(engine));
  }
  // A list of `n` fixture items titled "0", "1", ..., the first current.
  static std::shared_ptr<BWItemListManifest> queueOf(size_t n) {
    std::vector<RWPlayerManifest::ItemRef> items;
    for (size_t i = 0; i < n; ++i) {
      auto item = std::make_shared<BWPlayerItem>(plat::media::testing::mediaFixture("short.mp3"));
      item->setManifestIndex(i);
      item->setTitle(std::to_string(i));
      items.push_back(item);
    }
    return current(BWItemListManifest::create(std::move(items)));
  }
  static std::shared_ptr<BWItemListManifest> current(std::shared_ptr<BWItemListManifest> queue) {
    queue->setCurrentIndex(0);
    return queue;
  }
  // Hands the queue to the controller (not started) and waits for its item.
  void setQueue(const std::shared_ptr<BWPlayerManifest>& queue) {
    std::atomic<bool> done{false};  // set on the playback queue
    controller->setManifest(queue, false, kBWPlayReasonUser, false, [&](bool) { done = true; });
    ASSERT_TRUE(plat::testing::runMainUntil([&] { return done && engine->currentItem() && engine->currentItem() == queue->currentItem(); }));
  }

 public:
  // The title of a row made of a player item or a chapter.
  static std::string title(const BWResultsObject& o) {
    return o.value() && o.value()->entry("title") ? o.value()->entry("title")->str() : text(o);
  }

 protected:
  std::unique_ptr<RWAVPlayer> engine;
  std::shared_ptr<BWPlayerController> controller;
};

// Records changes with rows titled by their "title".
class TitledDelegate : public RecordingDelegate {
 public:
  void controllerDidChangeObject(BWResultsController&, const BWResultsObject& o, std::optional<BWIndexPath> at,
                                 BWResultsChangeType t, std::optional<BWIndexPath> to) override {
    lines.push_back(change(PlayerResultsTest::title(o), t, at, to));
  }
};

}  // namespace bw_testing
