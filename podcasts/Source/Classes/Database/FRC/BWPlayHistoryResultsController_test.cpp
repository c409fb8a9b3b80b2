/*
 * Checks the play history against a real library: its order, its exclusions and the change
 * messages it sends. The fixture adds episodes with chosen play dates in one context, and the
 * controller under test reads them through the main-queue context. Two tests use small lists with
 * known rows; the last applies random edits and checks after each save that the batches, replayed
 * one after another, lead to the list a separate fetch gives.
 */
#include "podcasts/Source/Classes/Database/FRC/BWPlayHistoryResultsController.h"

#include <gtest/gtest.h>

#include <random>

#include "podcasts/Source/Classes/Database/BWLibrary.h"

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
  // Saves one episode and returns its uuid. Without a date the play date is left untouched, which
  // stands for an episode never played.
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
  // Reads row by row through objectAtIndexPath, so the titles come in display order and the row
  // inversion is part of what is tested.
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
  // The order of changes within a batch is not part of this check, so the lines are sorted before
  // comparing.
  std::sort(changes.begin(), changes.end());
  // The new episode is first in fetch order and pushes the others down by one, so each of them is
  // reported as a move. In display order their rows stay the same: t1 goes from 0 to 0.
  EXPECT_EQ(changes, (Lines{"insert t4 - (0,3) by History", "move t1 (0,0) (0,0) by History", "move t2 (0,1) (0,1) by History",
                            "move t3 (0,2) (0,2) by History"}));
}

TEST_F(PlayHistoryResultsTest, TheEpisodeNowPlayingIsNoRow) {
  std::string t1 = episode("t1", 100);
  episode("t2", 200);
  auto item = std::make_shared<BWPlayerItem>(plat::media::testing::mediaFixture("short.mp3"));
  // The uuid links the player item to the episode. It is set before the queue becomes current and
  // before the rows are made, so the constructor's first load already leaves t1 out.
  item->setEpisodeUuid(t1);
  auto queue = current(BWItemListManifest::create({item}));
  setQueue(queue);
  auto rows = std::make_shared<BWPlayHistoryResultsController>(*controller);
  EXPECT_EQ(rowTitles(*rows), (Lines{"t2"}));
  // The predicate alone: every played episode without a playing one.
  plat::objectgraph::FetchRequest r = BWPlayHistoryResultsController::fetchRequestForHistory(std::nullopt);
  EXPECT_EQ(r.fetchLimit, 20u);
}

// Rows by identifier (titles and play dates repeat).
std::string uuidOf(const BWResultsObject& o) { return o.managedObject() ? o.managedObject()->stringValue("uuid") : "?"; }

// Random play dates (also earlier ones), renames, deletions, new episodes and a podcast hidden and
// shown again, saved in the import context: after each, the batch of a
// reload applied to the rows before it gives the rows after it, and those
// are the 20 most recently played episodes of shown podcasts, least recent
// first, as every episode fetched in the history's order and filtered here.
TEST_F(PlayHistoryResultsTest, RandomPlaysReplayAsAFreshFetchShows) {
  BWPodcast other;
  run([&] {
    other = bw_testing::makePodcast(*ctx, "http://127.0.0.1:1/other.xml", "Evening Notes");
    save();
  });
  auto rows = std::make_shared<BWPlayHistoryResultsController>(*controller);
  // Rows are told apart by uuid, because titles are drawn from just three values.
  auto replay = std::make_shared<bw_testing::SectionReplay>(uuidOf);
  rows->setDelegate(replay);
  rows->reloadData();  // the first list: nothing to replay against before it
  // A fixed seed makes each run take the same steps, so a failing step number can be reproduced.
  std::mt19937 rng(20270102);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  const char* titles[] = {"a", "b", "c"};
  // So few dates make ties frequent, which brings the title ordering into play.
  const double played[] = {0, 10, 20, 30, 40, 50};  // 0: never played after the reference date
  int serial = 0;
  auto main = BWLibrary::sharedInstance().mainQueueContext();
  for (int step = 0; step < 150; ++step) {
    run([&] {
      auto all = bwWrap<BWEpisode>(*ctx->fetchObjects(plat::objectgraph::FetchRequest(BWEpisode::kEntityName)));
      for (size_t edits = 1 + pick(4); edits > 0; --edits) {
        // Of the values 0 to 11, 0 to 2 create, 3 and 4 delete, 5 to 8 change a date, 9 and 10
        // rename, and 11 toggles the second podcast. Below 10 episodes an edit creates whatever
        // was drawn, and from 40 on 0 to 2 delete as well, so the library grows past the 20-row
        // limit without growing on and on.
        size_t what = pick(12);
        if (all.size() < 10 || (what < 3 && all.size() < 40)) {
          // Two in three new episodes go to the podcast that is never hidden, so toggling the
          // other one changes part of the list.
          BWEpisode e = bw_testing::makeEpisode(*ctx, pick(3) ? podcast : other, bw_testing::join({"e", std::to_string(serial++)}), 1, 0);
          e.setTitle(titles[pick(3)]);
          e.setDate("lastDatePlayed", played[pick(6)]);
          all.push_back(e);
        } else if (what < 5) {
          size_t i = pick(all.size());
          ctx->deleteObject(all[i].object());
          // Dropped here too, so a later edit in the same step cannot pick the deleted episode.
          all.erase(all.begin() + static_cast<std::ptrdiff_t>(i));
        } else if (what < 9) {
          all[pick(all.size())].setDate("lastDatePlayed", played[pick(6)]);  // also back: a plain write
        } else if (what < 11) {
          all[pick(all.size())].setTitle(titles[pick(3)]);
        } else {
          other.setHidden(!other.hidden());
        }
      }
      save();
    });
    bool merged = false;
    main->perform([&] { merged = true; });  // after the merge, queued before it
    ASSERT_TRUE(plat::testing::runMainUntil([&] { return merged; }));
    rows->reloadData();
    Lines fresh;
    main->performAndWait([&] {
      plat::objectgraph::FetchRequest every(BWEpisode::kEntityName);
      // Takes over the sort order alone. The predicate and the limit are not reused, so an error
      // in either shows up as a difference.
      every.sortDescriptors = BWPlayHistoryResultsController::fetchRequestForHistory(std::nullopt).sortDescriptors;
      for (const BWEpisode& e : bwWrap<BWEpisode>(*main->fetchObjects(every)))
        if (fresh.size() < 20 && e.lastDatePlayed() > 0 && !e.podcast().hidden()) fresh.push_back(e.uuid());
    });
    // Collected newest first, while the replayed rows are in display order.
    std::reverse(fresh.begin(), fresh.end());
    EXPECT_EQ(replay->replayed, fresh) << "at step " << step;
    if (HasFailure()) break;
  }
  // One batch from the first reload and one for each of the 150 steps: a reload sends its batch
  // even when no row changed.
  EXPECT_EQ(replay->batches, 151);
}

}  // namespace
