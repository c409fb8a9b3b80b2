/*
 * Runs the playlist episode list against a test library and compares three things: the uuids the
 * list holds, the rows its table serves and the last batch the table ran. A test first calls
 * makeStation, because show builds the predicate from that station's uuid, then show for a list of
 * known height, and then setPlaylistUuid, which brings the first read. Library writes run on the
 * main context inside performAndWait. The list follows a station's change later, so tests wait
 * with runMainUntil before they look at its rows.
 */
#include "podcasts/Source/Classes/View Controllers/BWBasePlaylistEpisodeListViewController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dispatch/SerialQueue.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIClock.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/View Controllers/testing/BWScreenTestSupport.h"

namespace {

using bw_testing::join;
using plat::ui::IndexPath;
using List = BWBasePlaylistEpisodeListViewController;

class BWBasePlaylistEpisodeListViewControllerTest : public bw_testing::ScreenLibraryTest {
 protected:
  // A station of `count` episodes in the order made.
  void makeStation(int count) {
    main->performAndWait([&] {
      BWPodcast p = bw_testing::makePodcast(*main, "http://127.0.0.1/feed.xml", "Show");
      std::vector<BWEpisode> episodes;
      for (int i = 0; i < count; ++i) {
        // The number falls as i grows: with a count of 5, E0 gets 5000 and E4 gets 1000.
        episodes.push_back(bw_testing::makeEpisode(*main, p, join({"E", std::to_string(i)}), 1000.0 * (count - i), 0));
        // Uuids are appended and never cleared here, so a test that makes a second station must
        // empty the vector first.
        uuids.push_back(episodes.back().uuid());
      }
      BWPlaylist s = BWPlaylist::insertNewPlaylist(*main);
      s.setTitle("Morning");
      s.setEpisodes(episodes);
      station = s.uuid();
      // A failed ASSERT leaves only this lambda: the test is marked as failed but its body goes
      // on.
      ASSERT_TRUE(main->save().ok());
    });
  }
  // Replaces the station's whole list, so an episode missing from `order` leaves the station. Each
  // uuid must already be in the library, since the episodes are looked up by it.
  void setOrder(const std::vector<std::string>& order) {
    main->performAndWait([&] {
      std::vector<BWEpisode> episodes;
      for (const auto& u : order) episodes.push_back(BWEpisode::episodeForUuid(*main, u));
      BWPlaylist::playlistForUuid(*main, station).setEpisodes(episodes);
      ASSERT_TRUE(main->save().ok());
    });
  }
  template <typename F>
  void inStation(F f) {
    main->performAndWait([&] { f(BWPlaylist::playlistForUuid(*main, station)); });
  }
  // A loaded list showing `visibleRows` rows at once (before the station is set).
  std::shared_ptr<List> show(int visibleRows) {
    auto made = plat::ui::ViewController::make<List>(List::predicateForPlaylistUuid(station));
    made->view()->setFrame(plat::image::makeRect(0, 0, 1920, 1080));
    made->sendViewWillAppear(false);
    made->view()->layoutIfNeeded();
    // The row height is read after a first layout at full size. The view is then cut to exactly
    // visibleRows rows, so tests know where the list's limit of 1.5 times the visible cells lies.
    const double row = made->fixedRowHeight();
    made->view()->setFrame(plat::image::makeRect(0, 0, 1920, row * visibleRows));
    made->view()->layoutIfNeeded();
    return made;
  }
  // One text for each change of the last batch, or nothing when no batch has run. A change with a
  // target row carries it, as in "moveRow->5"; an insert has none and stays a plain "insertRow".
  std::vector<std::string> changes(List& list) {
    std::vector<std::string> out;
    auto batch = list.tableView().lastBatchDescription();
    if (!batch) return out;
    for (const auto& c : batch->entry("changes")->elements()) {
      std::string text = c->entry("change")->str();
      int64_t row = 0;
      if (auto to = c->entry("to"); to && to->entry("row") && to->entry("row")->numberAs(row))
        text += join({"->", std::to_string(row)});
      out.push_back(text);
    }
    return out;
  }
  // Counts by prefix, so that "moveRow->3" and "moveRow->7" both count as "moveRow".
  int count(const std::vector<std::string>& list, const std::string& prefix) {
    int n = 0;
    for (const auto& s : list) n += s.rfind(prefix, 0) == 0;
    return n;
  }
  // Goes through the table's row count and objectAtIndexPath instead of items(), so a table that
  // disagrees with the list's uuids shows up.
  std::vector<std::string> rowUuids(List& list) {
    std::vector<std::string> out;
    for (int64_t r = 0; r < list.tableView().numberOfRows(0); ++r)
      out.push_back(BWEpisode(list.objectAtIndexPath({0, r}).managedObject()).uuid());
    return out;
  }

  std::string station;
  std::vector<std::string> uuids;
};

TEST_F(BWBasePlaylistEpisodeListViewControllerTest, AFirstLoadInsertsEveryRowAndTheSameOrderChangesNothing) {
  makeStation(5);
  auto list = show(10);
  list->setPlaylistUuid(station);
  EXPECT_EQ(changes(*list), std::vector<std::string>(5, "insertRow"));
  EXPECT_EQ(list->items(), uuids);
  EXPECT_EQ(rowUuids(*list), uuids);
  EXPECT_EQ(list->indexOfUuid(uuids[3]), 3);
  EXPECT_EQ(list->indexOfUuid("gone"), List::kNotFound);

  // Reading an unchanged order must leave the earlier batch as the last one.
  const auto first = list->tableView().lastBatchDescription();
  list->reloadData();
  EXPECT_EQ(list->tableView().lastBatchDescription(), first);
  EXPECT_EQ(list->items(), uuids);
}

TEST_F(BWBasePlaylistEpisodeListViewControllerTest, AChangedOrderMovesTheDisplacedRowsOrReloadsALongSection) {
  struct Case {
    int episodes;
    bool reload;
  };
  // With 10 visible rows the limit is 15: 12 episodes stay under it and get row changes, 40 exceed
  // it and get the reload. One episode comes and one leaves, so the length stays the same.
  for (const Case& c : {Case{12, false}, Case{40, true}}) {
    SCOPED_TRACE(c.episodes);
    uuids.clear();
    makeStation(c.episodes);
    auto list = show(10);
    list->setPlaylistUuid(station);
    ASSERT_EQ(list->tableView().indexPathsForVisibleRows().size(), 10u);
    // The first two swap; a new one comes at the top and the last leaves.
    std::vector<std::string> order = uuids;
    std::swap(order[0], order[1]);
    order.pop_back();
    // The new episode is saved before setOrder runs, because setOrder finds it by uuid.
    main->performAndWait([&] {
      BWEpisode e = bw_testing::makeEpisode(*main, BWEpisode::episodeForUuid(*main, uuids[0]).podcast(), "New", 1, 0);
      order.insert(order.begin(), e.uuid());
      ASSERT_TRUE(main->save().ok());
    });
    setOrder(order);
    ASSERT_TRUE(plat::testing::runMainUntil([&] { return list->items() == order; }));
    const auto done = changes(*list);
    if (c.reload) {
      // The reload alone: row changes of the same section make an invalid batch.
      EXPECT_EQ(done, std::vector<std::string>{"reloadSection"});
    } else {
      // With 12 episodes the order goes from E0, E1, E2 ... E11 to New, E1, E0, E2 ... E10. New is
      // the insert and E11 the delete. Of the 11 that remain, E1 keeps index 1 and the other 10
      // move, such as E0 from 0 to 2 and E2 from 2 to 3.
      EXPECT_EQ(count(done, "insertRow"), 1);
      EXPECT_EQ(count(done, "deleteRow"), 1);
      EXPECT_EQ(count(done, "reloadSection"), 0);
      // Every row the insert shifted moves; the second of the swapped pair
      // lands on its old index and stays.
      EXPECT_EQ(count(done, "moveRow"), c.episodes - 2);
    }
    EXPECT_FALSE(list->tableView().lastBatchDescription()->entry("invalid"));
    EXPECT_EQ(rowUuids(*list), order);
  }
}

TEST_F(BWBasePlaylistEpisodeListViewControllerTest, AReorderWritesTheStationAsManualOutsideTheRowDiff) {
  makeStation(6);
  auto list = show(10);
  list->setPlaylistUuid(station);
  list->tableView().reloadData();
  const auto before = list->tableView().lastBatchDescription();
  // The row is taken out before it is put back, so index 5 counts in the shortened list and E1
  // ends up last.
  list->moveRow(list->tableView(), {0, 1}, {0, 5});
  std::vector<std::string> expected = {uuids[0], uuids[2], uuids[3], uuids[4], uuids[5], uuids[1]};
  EXPECT_EQ(list->items(), expected);
  // Zero shows that the user-driven mark is released by the time moveRow returns.
  EXPECT_EQ(list->userDrivenCounter(), 0);
  inStation([&](BWPlaylist p) {
    EXPECT_EQ(p.containerOrder(), 2);
    std::vector<std::string> stored;
    for (const auto& e : p.episodes()) stored.push_back(e.uuid());
    EXPECT_EQ(stored, expected);
  });
  // Reads the library file itself, which proves that the move was saved and not just set in the
  // context.
  EXPECT_EQ(bw_testing::queryLibraryFile(join({"SELECT containerOrder FROM BWPlaylist WHERE uuid='", station, "'"})),
            "2");
  // Its own library change read nothing again: no batch came.
  bool drained = false;
  // The main queue is serial, so once this block has run, whatever the move had queued there
  // before it has run too.
  plat::SerialQueue::main()->async([&] { drained = true; });
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return drained; }));
  EXPECT_EQ(list->tableView().lastBatchDescription(), before);

  // Moving past the end appends.
  list->moveRow(list->tableView(), {0, 0}, {0, 9});
  EXPECT_EQ(list->items().back(), uuids[0]);
}

TEST_F(BWBasePlaylistEpisodeListViewControllerTest, DeletesLeaveTheStationButNotAMirroredSmartPlaylist) {
  makeStation(4);
  auto list = show(10);
  list->setPlaylistUuid(station);
  auto& table = list->tableView();
  EXPECT_EQ(list->editingStyleForRow(table, {0, 0}), plat::ui::TableViewCellEditingStyle::kDelete);
  // A row past the end does nothing; a row leaves when its change comes back.
  list->commitEditing(table, plat::ui::TableViewCellEditingStyle::kDelete, {0, 9});
  list->commitEditing(table, plat::ui::TableViewCellEditingStyle::kDelete, {0, 1});
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return list->items().size() == 3; }));
  EXPECT_EQ(list->indexOfUuid(uuids[1]), List::kNotFound);
  inStation([&](BWPlaylist p) {
    ASSERT_EQ(p.deletedEpisodes().size(), 1u);
    EXPECT_EQ(p.deletedEpisodes()[0].uuid(), uuids[1]);
  });

  list->setEditing(true, false);
  // With uuids[1] gone the rows are uuids[0], uuids[2] and uuids[3], so rows 0 and 2 select the
  // first and the last of them.
  table.selectRow({0, 0}, false, plat::ui::TableViewScrollPosition::kNone);
  table.selectRow({0, 2}, false, plat::ui::TableViewScrollPosition::kNone);
  inStation([](BWPlaylist p) {
    p.setIsVendoroSmartPlaylist(true);
  });
  EXPECT_EQ(list->editingStyleForRow(table, {0, 0}), plat::ui::TableViewCellEditingStyle::kNone);
  list->removeSelectedItems();
  inStation([](BWPlaylist p) { EXPECT_EQ(p.episodes().size(), 3u); });

  // Removing the selection of an ordinary station: one pass over both rows.
  inStation([](BWPlaylist p) { p.setIsVendoroSmartPlaylist(false); });
  // Relies on the selection having survived the refused removal above; only the unselected
  // uuids[2] remains.
  list->removeSelectedItems();
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return list->items().size() == 1; }));
  EXPECT_EQ(list->items(), std::vector<std::string>{uuids[2]});
}

TEST_F(BWBasePlaylistEpisodeListViewControllerTest, SavingMarksOnlyTheFirstSectionsRows) {
  makeStation(3);
  auto list = show(10);
  list->setPlaylistUuid(station);
  auto saved = [&] {
    std::vector<bool> out;
    main->performAndWait([&] {
      for (const auto& u : uuids) out.push_back(BWEpisode::episodeForUuid(*main, u).isSaved());
    });
    return out;
  };
  list->markEpisodesAtIndexPaths({}, true);
  EXPECT_EQ(saved(), (std::vector<bool>{false, false, false}));
  // The section 1 paths use rows 0 and 1 on purpose: code that ignored the section would mark
  // uuids[0] and uuids[1] as well.
  list->markEpisodesAtIndexPaths({{1, 0}, {0, 2}, {1, 1}}, true);
  EXPECT_EQ(saved(), (std::vector<bool>{false, false, true}));
}

TEST_F(BWBasePlaylistEpisodeListViewControllerTest, AMissingStationGivesAnEmptyUsableList) {
  makeStation(2);
  auto list = show(10);
  list->setPlaylistUuid("no-such-station");
  EXPECT_TRUE(list->items().empty());
  EXPECT_EQ(list->tableView().numberOfRows(0), 0);
  EXPECT_FALSE(list->objectAtIndexPath({0, 0}));
  // Playing a row that does not exist must simply return.
  list->playEpisodeAtIndexPath({0, 0});
  EXPECT_EQ(list->metricsName(), "Playlist");
}

}  // namespace
