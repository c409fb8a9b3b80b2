/*
 * Checks two row sources built over a play queue against a headless engine: one lists the queue
 * from its current item on, the other the items after it. Each test hands a queue to the player
 * controller, changes the queue or Up Next, and then waits on the main thread until the rows
 * agree, instead of reading them right after the change. The fixture items are titled by their
 * position, so the expected titles double as queue indices.
 */
#include "podcasts/Source/Classes/Database/FRC/BWManifestResultsController.h"

#include <gtest/gtest.h>

#include "podcasts/Source/Classes/Database/FRC/BWCurrentManifestResultsController.h"
#include "podcasts/Source/Classes/Database/FRC/BWPlayerResultsTestSupport.h"
#include "podcasts/Source/Classes/Support/BWUpNextController.h"
#include "podcasts/Source/Classes/Support/BWUpNextManifest.h"

namespace {

using plat::testing::runMainUntil;
using Titles = std::vector<std::string>;

class ManifestResultsTest : public bw_testing::PlayerResultsTest {
 protected:
  // An absent list comes out as an empty one, so a comparison with titles cannot tell the two
  // apart.
  static Titles titles(const BWResultsController& rows) {
    Titles out;
    if (auto all = rows.allObjects())
      for (const auto& o : *all) out.push_back(title(o));
    return out;
  }
};

TEST_F(ManifestResultsTest, AQueueFromItsCurrentItemAndTheItemsAfterIt) {
  auto queue = queueOf(5);
  setQueue(queue);
  auto all = std::make_shared<BWManifestResultsController>(*controller);
  auto after = std::make_shared<BWCurrentManifestResultsController>(*controller);
  // This controller takes its queue from the player controller; the other one has to be handed its
  // manifest.
  EXPECT_EQ(after->manifest(), queue);
  all->setManifest(queue);
  EXPECT_EQ(titles(*all), (Titles{"0", "1", "2", "3", "4"}));
  EXPECT_EQ(titles(*after), (Titles{"1", "2", "3", "4"}));

  // With item 2 of five current, the rows after it are 3 and 4, and the rows from it on are 2, 3
  // and 4.
  RWAVPlayer::perform([&] { queue->setCurrentIndex(2); });
  ASSERT_TRUE(runMainUntil([&] { return titles(*after) == Titles{"3", "4"}; }));
  ASSERT_TRUE(runMainUntil([&] { return titles(*all) == Titles{"2", "3", "4"}; }));
  // Without a current item there is nothing to start from or to leave out, so both lists show all
  // five items.
  RWAVPlayer::perform([&] { queue->setCurrentIndex(RWPlayerManifest::kNone); });
  ASSERT_TRUE(runMainUntil([&] { return titles(*after).size() == 5 && titles(*all).size() == 5; }));

  // A new queue in the engine replaces the current-queue rows.
  auto next = queueOf(2);
  setQueue(next);
  ASSERT_TRUE(runMainUntil([&] { return after->manifest() == next && titles(*after) == Titles{"1"}; }));
  EXPECT_EQ(after->title(), std::optional<std::string>("From "));
}

// The title is read when asked for: it says "Back to" as soon as Up Next
// holds an entry, though the queue shown did not change.
TEST_F(ManifestResultsTest, TheTitleFollowsUpNext) {
  auto& upNext = BWUpNextController::sharedInstance();
  // Up Next is one shared instance, so its entries would carry over between tests; it is emptied
  // at both ends.
  upNext.removeAllForTesting();
  std::string uuid;
  run([&] {
    BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1:1/feed.xml", "Show");
    uuid = bw_testing::makeEpisode(*ctx, p, "Next", 1000, 0).uuid();
    save();
  });
  setQueue(queueOf(2));
  auto after = std::make_shared<BWCurrentManifestResultsController>(*controller);
  EXPECT_EQ(after->title(), std::optional<std::string>("From "));
  upNext.addEpisodeUuidToUpNext(uuid);
  ASSERT_TRUE(runMainUntil([&] { return controller->upNextManifest()->count() == 1; }));
  EXPECT_EQ(after->title(), std::optional<std::string>("Back to "));
  upNext.removeAllForTesting();
}

}  // namespace
