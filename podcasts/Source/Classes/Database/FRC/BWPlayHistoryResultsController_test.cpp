#include "podcasts/Source/Classes/Database/FRC/BWPlayHistoryResultsController.h"

#include <gtest/gtest.h>

#include "podcasts/Source/Classes/Database/FRC/BWPlayerResultsTestSupport.h"

namespace {

using bw_testing::RecordingDelegate;
using Lines = std::vector<std::string>;

class PlayHistoryResultsTest : public bw_testing::PlayerResultsTest {
 protected:
  void SetUp() override {
    PlayerResultsTest::SetUp();
    run([&] {
      podcast = bw_testing::makePodcast(*ctx, "http://127.0.0.1:1/feed.xml", "Morning Notes");
      save();
    });
  }
  std::string episode(const std::string& title, std::optional<double> lastPlayed) {
    std::string uuid;
    run([&] {
      BWEpisode e = bw_testing::makeEpisode(*ctx, podcast, title, 1, 0);
      if (lastPlayed) e.setLastDatePlayed(*lastPlayed);
      uuid = e.uuid();
      save();
    });
    return uuid;
  }
  static Lines rowTitles(const BWResultsController& rows) {
    Lines out;
    for (uint64_t r = 0; r < rows.numberOfObjectsInSection(0); ++r)
      out.push_back(bw_testing::text(rows.objectAtIndexPath(BWIndexPath{0, r})));
    return out;
  }
  BWPodcast podcast;
};

TEST_F(PlayHistoryResultsTest, PlayedEpisodesLeastRecentFirstWithChangesInDisplayOrder) {
  episode("t1", 100);
  episode("t2", 200);
  episode("t3", 300);
  episode("never", std::nullopt);
  auto rows = std::make_shared<BWPlayHistoryResultsController>(*controller);
  EXPECT_EQ(rowTitles(*rows), (Lines{"t1", "t2", "t3"}));
  EXPECT_EQ(BWPlayHistoryResultsController::invertIndex(0, 3), 2u);
  EXPECT_FALSE(BWPlayHistoryResultsController::invertIndexPath(std::nullopt, 3));
  auto t2 = rows->objectAtIndexPath(BWIndexPath{0, 1});
  EXPECT_EQ(rows->indexPathForObject(t2), (BWIndexPath{0, 1}));
  EXPECT_EQ(rows->indexPathForObject(BWResultsObject(plat::Value::string("x")))->row, BWResultsController::kNotFound);

  auto delegate = std::make_shared<RecordingDelegate>();
  rows->setDelegate(delegate);
  episode("t4", 400);
  rows->reloadData();
  EXPECT_EQ(rowTitles(*rows), (Lines{"t1", "t2", "t3", "t4"}));
  auto changes = delegate->changes();
  std::sort(changes.begin(), changes.end());
  EXPECT_EQ(changes, (Lines{"insert t4 - (0,3) by History", "move t1 (0,0) (0,0) by History", "move t2 (0,1) (0,1) by History",
                            "move t3 (0,2) (0,2) by History"}));
}

TEST_F(PlayHistoryResultsTest, TheEpisodeNowPlayingIsNoRow) {
  std::string t1 = episode("t1", 100);
  episode("t2", 200);
  auto item = std::make_shared<BWPlayerItem>(plat::media::testing::mediaFixture("short.mp3"));
  item->setEpisodeUuid(t1);
  auto queue = current(BWItemListManifest::create({item}));
  setQueue(queue);
  auto rows = std::make_shared<BWPlayHistoryResultsController>(*controller);
  EXPECT_EQ(rowTitles(*rows), (Lines{"t2"}));
  // The predicate alone: every played episode without a playing one.
  plat::objectgraph::FetchRequest r = BWPlayHistoryResultsController::fetchRequestForHistory(std::nullopt);
  EXPECT_EQ(r.fetchLimit, 20u);
}

}  // namespace
