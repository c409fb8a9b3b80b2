/*
 * Checks the now-playing row and the chapter rows through the text lines a delegate records for
 * each batch. The pattern is to clear the lines, cause one change, and compare what was recorded,
 * including its order. The first test drives the change through the real player and its queue; the
 * second sets chapters on the item and posts the notification itself.
 */
#include "podcasts/Source/Classes/Database/FRC/BWNowPlayingResultsController.h"

#include <gtest/gtest.h>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Items/RWPlayerChapterInfo.h"
#include "podcasts/Source/Classes/Database/FRC/BWChapterResultsController.h"
#include "podcasts/Source/Classes/Database/FRC/BWPlayerResultsTestSupport.h"

namespace {

using bw_testing::TitledDelegate;
using plat::testing::runMainUntil;
using Lines = std::vector<std::string>;

class NowPlayingResultsTest : public bw_testing::PlayerResultsTest {};

TEST_F(NowPlayingResultsTest, TheCurrentItemIsOneRowReplacedInOneBatch) {
  auto rows = std::make_shared<BWNowPlayingResultsController>(*controller);
  auto delegate = std::make_shared<TitledDelegate>();
  // Set after construction, so the batch from the constructor's own reload is not among the
  // recorded lines.
  rows->setDelegate(delegate);
  EXPECT_EQ(rows->numberOfObjectsInSection(0), 0u);
  // Neither held nor playing: an empty batch.
  rows->reloadData();
  EXPECT_EQ(delegate->lines, (Lines{"will Now Playing", "did Now Playing"}));

  auto queue = queueOf(3);
  delegate->lines.clear();
  setQueue(queue);
  // Nothing was held before, so the batch has an insert and no delete.
  EXPECT_EQ(delegate->lines, (Lines{"will Now Playing", "insert 0 - (0,0)", "did Now Playing"}));
  EXPECT_EQ(rows->numberOfObjectsInSection(0), 1u);
  EXPECT_EQ(title(rows->objectAtIndexPath(BWIndexPath{0, 0})), "0");
  EXPECT_FALSE(rows->objectAtIndexPath(BWIndexPath{0, 1}));
  EXPECT_EQ(rows->indexPathForObject(rows->allObjects()->front()), (BWIndexPath{0, 0}));

  delegate->lines.clear();
  RWAVPlayer::perform([&] { controller->compositeManifest()->next(); });
  // A full replacement is four lines: will, delete, insert and did. Waiting for fewer could
  // compare a batch that is still being sent.
  ASSERT_TRUE(runMainUntil([&] { return delegate->lines.size() >= 4; }));
  EXPECT_EQ(delegate->lines, (Lines{"will Now Playing", "delete 0 (0,0) -", "insert 1 - (0,0)", "did Now Playing"}));
  // The same item again: nothing.
  delegate->lines.clear();
  rows->reloadData();
  EXPECT_TRUE(delegate->lines.empty());
}

TEST_F(NowPlayingResultsTest, ChaptersAreReplacedWholeOnEveryLoad) {
  auto queue = queueOf(1);
  setQueue(queue);
  auto rows = std::make_shared<BWChapterResultsController>(*controller);
  auto delegate = std::make_shared<TitledDelegate>();
  rows->setDelegate(delegate);
  auto item = engine->currentItem();
  ASSERT_TRUE(item);
  // Gives the item one chapter per title, each one second long and starting where the previous
  // ends: three titles start at 0, 1 and 2.
  auto load = [&](std::vector<std::string> titles) {
    RWPlayerItem::Chapters chapters;
    double t = 0;
    for (auto& title : titles) {
      auto c = std::make_shared<RWPlayerChapterInfo>();
      c->setTitle(title);
      c->setTime(t);
      c->setDuration(1);
      t += 1;
      chapters.push_back(c);
    }
    // The chapters must be on the item before the post, since the notification carries the item's
    // identity and not the chapters.
    item->setChapters(chapters);
    auto info = plat::Value::dictionary();
    info->setEntry("object", plat::Value::int64(item->identity()));
    delegate->lines.clear();
    plat::LocalNotificationCenter::shared().post(RWPlayerItem::kDidLoadChaptersNotification, info);
  };
  load({"a", "b", "c"});
  EXPECT_EQ(delegate->changes(), (Lines{"insert a - (0,0)", "insert b - (0,1)", "insert c - (0,2)"}));
  // Chapters "a" and "b" are in both lists, yet they are not matched up: three deletes at the old
  // rows 0 to 2 come first, then two inserts at the new rows 0 and 1.
  load({"a", "b"});
  EXPECT_EQ(delegate->changes(), (Lines{"delete a (0,0) -", "delete b (0,1) -", "delete c (0,2) -", "insert a - (0,0)",
                                        "insert b - (0,1)"}));
  EXPECT_EQ(rows->numberOfObjectsInSection(0), 2u);
  EXPECT_EQ(title(rows->objectAtIndexPath(BWIndexPath{0, 1})), "b");
  EXPECT_EQ(rows->indexPathForObject(rows->objectAtIndexPath(BWIndexPath{0, 1})), (BWIndexPath{0, 1}));
  // An unknown object gives an index path whose row is kNotFound, not an absent path, which is why
  // the result can be dereferenced here.
  EXPECT_EQ(rows->indexPathForObject(BWResultsObject(plat::Value::string("x")))->row, BWResultsController::kNotFound);
  // Another item's chapters change nothing here.
  auto other = std::make_shared<RWPlayerItem>("http://127.0.0.1:1/x.mp3");
  auto info = plat::Value::dictionary();
  info->setEntry("object", plat::Value::int64(other->identity()));
  delegate->lines.clear();
  plat::LocalNotificationCenter::shared().post(RWPlayerItem::kDidLoadChaptersNotification, info);
  EXPECT_TRUE(delegate->lines.empty());
}

}  // namespace
