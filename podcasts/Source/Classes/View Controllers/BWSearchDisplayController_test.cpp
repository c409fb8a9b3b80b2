/*
 * Runs the search screen against a small saved library and checks what it finds, shows and
 * reports. The fixture stores two podcasts and five episodes, then makes the screen appear with a
 * recorder as its delegate, so "begin" is already recorded when a test body starts. Text reaches
 * the screen either through the search bar, where a manual clock steps over the delay, or straight
 * through performSearch, which gives results at once. The tests then read the result lists, the
 * table and the recorded calls.
 */
#include "podcasts/Source/Classes/View Controllers/BWSearchDisplayController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock/ManualClock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/runloop/RunLoop.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIClock.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Views/BWPodcastTableViewCell.h"
#include "podcasts/Source/Classes/Views/BWPodcastTableViewCellDetailView.h"

namespace {

using plat::ui::IndexPath;

// Plays nothing: records what it was asked to play.
class Search : public BWSearchDisplayController {
 public:
  void playEpisodeAtIndexPath(const IndexPath& p) override { played.push_back(p.row); }
  // Rows only, in call order; the section of the path is dropped.
  std::vector<int64_t> played;
};

// Flattens every callback to a string in one list, so a single comparison checks both which calls
// came and in what order.
class Recorder : public BWSearchDisplayControllerDelegate {
 public:
  void searchDisplayControllerWillBeginSearch(BWSearchDisplayController&) override { heard.push_back("begin"); }
  void searchDisplayControllerWillEndSearch(BWSearchDisplayController&) override { heard.push_back("end"); }
  void searchDisplayControllerDidSelectPodcast(BWSearchDisplayController&, const BWPodcast& p) override {
    heard.push_back("podcast " + p.title());
  }
  void searchDisplayControllerDidStoreSearch(BWSearchDisplayController&, const std::string& text) override {
    // The blank is added even for an empty text, which is therefore recorded as "store " with a
    // trailing space.
    heard.push_back("store " + text);
  }
  std::vector<std::string> heard;
};

class BWSearchDisplayControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::ui::Screen::main();
    // A static setting that would outlast this fixture, so TearDown switches it off again.
    plat::ui::UIClock::setInstant(true);
    BWLibrary::registerDefaults();
    auto main = BWLibrary::sharedInstance().mainQueueContext();
    main->performAndWait([&] {
      BWPodcast morning = bw_testing::makePodcast(*main, "http://127.0.0.1/a.xml", "Morning Notes");
      BWPodcast other = bw_testing::makePodcast(*main, "http://127.0.0.1/b.xml", "Evening Talk");
      const char* titles[] = {"Morning run", "100% morning", "Quiet morning", "Late news", "A_b"};
      for (int i = 0; i < 5; ++i) {
        // Dates fall from 10000 to 6000 in array order, so newest-first results keep the order of
        // titles. The first three episodes belong to "Morning Notes", the last two to "Evening
        // Talk".
        BWEpisode e = bw_testing::makeEpisode(*main, i < 3 ? morning : other, titles[i], 1000.0 * (10 - i), 0);
        // Indexed like titles: uuids[1] is "100% morning" and uuids[3] is "Late news".
        uuids.push_back(e.uuid());
      }
      ASSERT_TRUE(ManagedObjectContextBWAdditions::saveInCurrentBlock(*main));
    });
    screen = plat::ui::ViewController::make<Search>();
    // Has to come before the appear calls: appearing gives the field the keys, and the "begin"
    // that follows would otherwise go unheard.
    screen->setDelegate(&recorder);
    screen->view()->setFrame(plat::image::makeRect(0, 0, 1920, 1080));
    screen->sendViewWillAppear(false);
    screen->sendViewDidAppear(false);
    screen->view()->layoutIfNeeded();
  }
  void TearDown() override { plat::ui::UIClock::setInstant(false); }
  plat::ui::TableView& table() { return screen->tableView(); }
  std::vector<std::string> episodeTitles() {
    std::vector<std::string> out;
    for (const auto& e : screen->episodeResults()) out.push_back(e.title());
    return out;
  }
  // Lets the main queue run what is due now.
  void drain() {
    bool ran = false;
    // The queue is serial, so once this marker has run, the blocks queued ahead of it have run
    // too.
    plat::SerialQueue::main()->async([&] { ran = true; });
    ASSERT_TRUE(plat::testing::runMainUntil([&] { return ran; }));
  }

  // Declared first, so destroyed last: the fixture lets go of the screen while the recorder and
  // the library root still exist.
  bw_testing::LibraryRoot library;
  std::vector<std::string> uuids;
  Recorder recorder;
  std::shared_ptr<Search> screen;
};

TEST_F(BWSearchDisplayControllerTest, KeystrokesCloserThanTheDelayRunOneSearchForTheWholeText) {
  // Made before the first key, so that the search delay is measured on this clock.
  plat::ManualClock clock;
  auto& bar = *screen->searchBar();
  for (const char* text : {"m", "mo", "mor"}) {
    screen->searchBarTextDidChange(bar, text);
    clock.advance(0.1);
    drain();
  }
  // The clock stands 0.3 s past the first key but only 0.1 s past the last. A delay counted from
  // the first key would have run out by now; each key has to restart it.
  EXPECT_EQ(screen->searchCount(), 0u);
  clock.advance(0.14);  // 0.24 s after the last key
  drain();
  EXPECT_EQ(screen->searchCount(), 0u);
  clock.advance(0.02);
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return screen->searchCount() == 1; }));
  // One more second shows that the searches replaced by later keys do not turn up late.
  clock.advance(1);
  drain();
  EXPECT_EQ(screen->searchCount(), 1u);
  // The whole text, case-insensitively: podcasts by title, episodes newest first.
  ASSERT_EQ(screen->podcastResults().size(), 1u);
  EXPECT_EQ(screen->podcastResults()[0].title(), "Morning Notes");
  EXPECT_EQ(episodeTitles(), (std::vector<std::string>{"Morning run", "100% morning", "Quiet morning"}));
  EXPECT_EQ(table().numberOfRows(BWSearchDisplayController::kStoreSection), 1);
  EXPECT_EQ(table().numberOfRows(BWSearchDisplayController::kPodcastSection), 1);
  EXPECT_EQ(table().numberOfRows(BWSearchDisplayController::kEpisodeSection), 3);
  screen->view()->layoutIfNeeded();
  // Section 1, row 0 is the only podcast row; the layout before it gives the table its cells.
  auto podcast = std::dynamic_pointer_cast<BWPodcastTableViewCell>(table().cellForRow({1, 0}));
  ASSERT_TRUE(podcast);
  EXPECT_EQ(podcast->podcastDetailView()->sourceTitleLabel()->text(), "Morning Notes");
}

TEST_F(BWSearchDisplayControllerTest, TypedWildcardsArePlainCharactersAndEmptyGroupsHaveNoHeader) {
  struct Case {
    const char* text;
    std::vector<std::string> episodes;
    bool podcastHeader;
  };
  // As SQL wildcards, "%" and "_" would match all five episodes, and "*" would do so as a glob.
  // Taken literally they match one, one and none. "notes" matches only the podcast title, so just
  // the podcast header shows.
  const Case cases[] = {
      {"%", {"100% morning"}, false},
      {"_", {"A_b"}, false},
      {"*", {}, false},
      {"Late", {"Late news"}, false},
      {"notes", {}, true},
  };
  // The cases share one screen, so each search must also replace the results of the one before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    screen->performSearch(c.text);
    EXPECT_EQ(episodeTitles(), c.episodes);
    EXPECT_EQ(screen->titleForHeader(table(), BWSearchDisplayController::kEpisodeSection).empty(),
              c.episodes.empty());
    EXPECT_EQ(!screen->titleForHeader(table(), BWSearchDisplayController::kPodcastSection).empty(), c.podcastHeader);
    EXPECT_EQ(screen->titleForHeader(table(), BWSearchDisplayController::kStoreSection), "");
    // The store row stays whether or not anything was found, yet its section never gets a header.
    EXPECT_EQ(table().numberOfRows(BWSearchDisplayController::kStoreSection), 1);
  }
}

TEST_F(BWSearchDisplayControllerTest, NothingFoundShowsNoResultsBelowTheStoreRowAndStopsScrolling) {
  screen->performSearch("nothing like this");
  const auto& label = screen->noResultsLabel();
  ASSERT_EQ(label->superview(), &table());
  EXPECT_EQ(label->text(), "No Results");
  EXPECT_FALSE(table().isScrollEnabled());
  const plat::image::Rect row = table().rectForRow({0, 0});
  EXPECT_EQ(label->frame().origin.y, row.origin.y + BWSearchDisplayController::kNoResultsOffset);
  // Half a point of tolerance leaves room for a centre rounded to whole pixels.
  EXPECT_NEAR(label->frame().origin.x + label->frame().size.width / 2, table().bounds().size.width / 2, 0.5);

  // Clearing the text: the label goes and scrolling comes back; results again do the same.
  screen->performSearch("");
  EXPECT_EQ(label->superview(), nullptr);
  EXPECT_TRUE(table().isScrollEnabled());
  // Brings the label back first, so that the next search has something to remove.
  screen->performSearch("nothing like this");
  screen->performSearch("morning");
  EXPECT_EQ(label->superview(), nullptr);
  EXPECT_TRUE(table().isScrollEnabled());
}

TEST_F(BWSearchDisplayControllerTest, ChoosingAnEpisodePlaysAndExpandsItAndTheRowsTellTheDelegate) {
  screen->performSearch("morning");
  ASSERT_EQ(screen->episodeResults().size(), 3u);
  // No player plays it: it is played (from its podcast's all-unplayed queue) and expanded.
  screen->didSelectRow(table(), {2, 1});
  // Path {2, 1} is the second episode found, "100% morning", hence row 1 here and uuids[1] below.
  EXPECT_EQ(screen->played, (std::vector<int64_t>{1}));
  EXPECT_EQ(screen->expandedEpisodeUuid(), std::optional<std::string>(uuids[1]));
  EXPECT_EQ(screen->indexPathForEpisodeUuid(uuids[1]), (IndexPath{2, 1}));
  // "Late news" is in the library but not among the results for "morning", so it has no path.
  EXPECT_EQ(screen->indexPathForEpisodeUuid(uuids[3]), std::nullopt);
  EXPECT_EQ(screen->indexPathForEpisodeUuid(std::string()), std::nullopt);
  auto cell = std::dynamic_pointer_cast<BWEpisodeCell>(table().cellForRow({2, 1}));
  ASSERT_TRUE(cell);
  EXPECT_TRUE(cell->isExpanded());
  EXPECT_EQ(cell->delegate(), screen.get());
  const double expanded = screen->heightForRow(table(), {2, 1}).value_or(0);
  // A missing height counts as 0, so this also fails if the expanded row answers none.
  EXPECT_GT(expanded, screen->heightForRow(table(), {2, 0}).value_or(0));
  EXPECT_EQ(screen->heightForRow(table(), {2, 0}), screen->fixedRowHeight());
  EXPECT_TRUE(table().indexPathsForSelectedRows().empty());

  // The same uuid again changes nothing; toggling collapses.
  screen->setExpandedEpisodeUuid(uuids[1]);
  EXPECT_TRUE(cell->isExpanded());
  screen->toggleExpansionForEpisodeUuid(uuids[1]);
  EXPECT_EQ(screen->expandedEpisodeUuid(), std::nullopt);

  screen->didSelectRow(table(), {1, 0});
  screen->didSelectRow(table(), {0, 0});
  // "begin" comes from set-up. The podcast is reported before the search ends, and the store row
  // then passes on an empty text although "morning" was searched.
  EXPECT_EQ(recorder.heard, (std::vector<std::string>{"begin", "podcast Morning Notes", "end", "store "}));
  screen->dismissSearch();
  // The last entry was "store " until now, so this "end" is a new one.
  EXPECT_EQ(recorder.heard.back(), "end");
}

TEST_F(BWSearchDisplayControllerTest, AnsweringNothingHearsNothingAndTheFieldBeginsTheSearch) {
  // The field took the keys when the screen appeared: the search began.
  EXPECT_EQ(recorder.heard, (std::vector<std::string>{"begin"}));
  EXPECT_TRUE(screen->searchBar()->searchField()->isEditing());
  // Instantiable as it stands, so every callback has a default body. It is local to the test while
  // the screen belongs to the fixture, so the delegate must be set back before the body ends.
  BWSearchDisplayControllerDelegate silent;
  screen->setDelegate(&silent);
  screen->performSearch("morning");
  screen->didSelectRow(table(), {0, 0});
  screen->didSelectRow(table(), {1, 0});
  screen->dismissSearch();
  EXPECT_EQ(recorder.heard.size(), 1u);
  // An active owner's search does not begin again.
  screen->setDelegate(&recorder);
  screen->setActive(true);
  // Giving up the keys and taking them again starts a second editing session, which would send
  // another "begin" if the screen were not active.
  screen->searchBar()->searchField()->resignFirstResponder();
  screen->searchBar()->searchField()->becomeFirstResponder();
  EXPECT_EQ(recorder.heard.size(), 1u);
}

TEST_F(BWSearchDisplayControllerTest, ARegularScreenCentresA640PointTableOverTheFullWidthDimmedArea) {
  const plat::image::Rect t = table().frame(), d = screen->dismissView()->frame();
  EXPECT_EQ(t.size.width, BWSearchDisplayController::kRegularTableWidth);
  // (1920 - 640) / 2 = 640 points on either side of the table; the dimmed view behind spans the
  // whole 1920.
  EXPECT_EQ(t.origin.x, (1920 - 640) / 2);
  EXPECT_EQ(d.size.width, 1920);
  EXPECT_EQ(d.origin.y, t.origin.y);
  EXPECT_EQ(d.size.height, t.size.height);
  // The style follows the table's 640 points, not the width of the screen.
  EXPECT_EQ(screen->cellStyle(), BWEpisodeLockup::styleForWidth(640, true));
  // No keyboard frame: the insets stay zero.
  EXPECT_EQ(table().contentInset(), plat::ui::EdgeInsets{});
  ASSERT_TRUE(screen->keyboardStateObserver());
  EXPECT_EQ(screen->keyboardStateObserver()->currentState(), BWKeyboardStateObserver::kUndetermined);
}

}  // namespace
