/*
 * These tests run a podcast's detail data source and its sectioned list against a library built
 * for each case. The first ones use the data source alone: which typed sections a tab gets, how
 * the episode limit changes them, and whether the playing predicates pick the episodes the
 * sections list. The later ones put the list on screen, save changes in the main context and read
 * the table right after, so they rely on a save reaching the sections before performAndWait
 * returns. Sections are addressed by position, so the order of types checked in the first test
 * underlies the index paths used later.
 */
#include "podcasts/Source/Classes/View Controllers/Podcasts Tab/Podcast Detail/BWPodcastSectionedDetailListController.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/clock/ManualClock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIClock.h"
#include "podcasts/Source/Classes/Database/BWEpisodePredicate.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"
#include "podcasts/Source/Classes/Utility/BWPodcastUtil.h"
#include "podcasts/Source/Classes/Views/BWContentUnavailableView.h"
#include "podcasts/Source/Classes/View Controllers/testing/BWScreenTestSupport.h"

namespace {

using bw_testing::join;
using DS = BWPodcastDetailDataSource;
using plat::ui::IndexPath;

// Reduces the sections to their type numbers in table order, so one comparison checks both which
// sections exist and where they stand.
std::vector<uint64_t> types(const DS::Sections& sections) {
  std::vector<uint64_t> out;
  for (const auto& s : sections) out.push_back(s->sectionType());
  return out;
}

// Builds a podcast and shows its list. Every podcast gets its own feed address from the counter,
// so a test can call make several times, as the limit cases do.
class BWPodcastDetailTest : public bw_testing::ScreenLibraryTest {
 protected:
  // A podcast with `unplayed` unplayed episodes, `toDelete` recently played
  // ones, `saved` saved ones; the episode limit as given.
  std::string make(int64_t limit, int unplayed, int toDelete = 0, int saved = 0) {
    // Only the uuid leaves the block; callers look the podcast up again inside the context's own
    // block when they need the object.
    std::string uuid;
    main->performAndWait([&] {
      BWPodcast p = bw_testing::makePodcast(*main, join({"http://127.0.0.1/", std::to_string(++podcasts), ".xml"}),
                                            "Show");
      p.setInt64("episodeLimit", limit);
      p.setDeletePlayedEpisodes(1);
      uuid = p.uuid();
      const double now = plat::Clock::referenceNow();
      // One counter runs across all three kinds, so titles are unique and each episode is an hour
      // older than the one before. make(0, 1, 2) gives U1, D2 and D3, dated one, two and three
      // hours back.
      int n = 0;
      auto episode = [&](const char* kind) {
        ++n;
        BWEpisode e = bw_testing::makeEpisode(*main, p, join({kind, std::to_string(n)}), now - 3600.0 * n, 0);
        e.setBoolean("unplayedTab", true);
        return e;
      };
      for (int i = 0; i < unplayed; ++i) episode("U");
      for (int i = 0; i < toDelete; ++i) {
        BWEpisode e = episode("D");
        e.setPlayed(true, false, 1);
        e.setDate("lastDatePlayed", now - 60);
      }
      // Saved episodes are not marked played, so they count as unplayed too: make(0, 3, 0, 1)
      // yields four unplayed episodes.
      for (int i = 0; i < saved; ++i) episode("S").setSaved(true);
      ASSERT_TRUE(ManagedObjectContextBWAdditions::saveInCurrentBlock(*main));
    });
    return uuid;
  }
  // The frame and tab are set before the appearance calls, and the layout at the end lets the
  // table build its visible cells, which cellForRow is later asked for.
  std::shared_ptr<BWPodcastSectionedDetailListController> show(const std::string& uuid, uint64_t tab = 0) {
    auto list = plat::ui::ViewController::make<BWPodcastSectionedDetailListController>(uuid);
    list->view()->setFrame(plat::image::makeRect(0, 0, 1920, 1080));
    list->switchToTab(tab);
    list->sendViewWillAppear(false);
    list->sendViewDidAppear(false);
    list->view()->layoutIfNeeded();
    return list;
  }

  int podcasts = 0;
};

TEST_F(BWPodcastDetailTest, TabsHaveTheirTypedSectionsAndTheLimitChoosesTheFirst) {
  auto source = std::make_shared<DS>(make(0, 2));
  // Until a tab is chosen there is no section list at all, which differs from a list of empty
  // sections.
  EXPECT_FALSE(source->sections());
  source->setSelectedTab(0);
  // Position 1 holds the section the limit decides (type 1 here, type 2 for some limits), and
  // position 3 holds type 8, the one-row message section.
  EXPECT_EQ(types(*source->sections()), (std::vector<uint64_t>{10, 1, 3, 8, 4}));
  const auto first = *source->sections();
  source->setSelectedTab(0);  // the same tab: the same sections
  // Compares pointers, not contents: choosing the current tab again must keep the section objects,
  // while reloadData must replace them.
  EXPECT_EQ((*source->sections())[1], first[1]);
  source->reloadData();  // always new ones
  EXPECT_NE((*source->sections())[1], first[1]);
  source->setSelectedTab(1);
  EXPECT_EQ(types(*source->sections()), (std::vector<uint64_t>{10, 6, 8}));
  source->setSelectedTab(2);
  EXPECT_EQ(types(*source->sections()), (std::vector<uint64_t>{5, 7}));
  // Tab 3 is past the last one, so the section list goes away again instead of keeping that of tab
  // 2.
  source->setSelectedTab(3);
  EXPECT_FALSE(source->sections());

  // The placeholders are never loaded.
  source->setSelectedTab(0);
  // Positions 0 and 3 are types 10 and 8, which have no episode results even while their tab is
  // selected.
  EXPECT_FALSE((*source->sections())[0]->episodes());
  EXPECT_FALSE((*source->sections())[3]->episodes());

  struct Case {
    int64_t limit;
    int episodes;
    uint64_t type;
    std::optional<std::string> title;
  } cases[] = {
      {0, 2, 1, std::nullopt},
      {3, 2, 2, BWPodcastUtil::stringForMostRecentEpisodeCount(2)},
      {7, 2, 2, std::string("Episodes from the Last Week")},
      {12, 2, 1, std::nullopt},
      {7, 0, 2, std::nullopt},  // no episodes: no title
  };
  // Limit 3 with two episodes gives type 2 and a title counting the two present, not the limit.
  // Limit 7 also gives type 2 but a title about the last week, and limits 0 and 12 give type 1
  // with no title.
  for (const Case& c : cases) {
    auto s = std::make_shared<DS>(make(c.limit, c.episodes));
    s->setSelectedTab(0);
    const auto& limited = (*s->sections())[1];
    EXPECT_EQ(limited->sectionType(), c.type) << c.limit;
    EXPECT_EQ(limited->episodeCount(), uint64_t(c.episodes)) << c.limit;
    EXPECT_EQ(limited->title(), c.title) << c.limit;
  }
}

TEST_F(BWPodcastDetailTest, AnUnknownPodcastGivesEmptySections) {
  auto source = std::make_shared<DS>("no-such-podcast");
  for (uint64_t tab : {0, 1, 2}) {
    source->setSelectedTab(tab);
    for (const auto& s : *source->sections()) EXPECT_EQ(s->episodeCount(), 0u) << tab;
  }
  EXPECT_TRUE(DS::sortDescriptorsForPodcastUuid("no-such-podcast").empty());
}

// The playing predicate against the combinations it stands for, in SQL (a
// fetch) and in memory (each episode evaluated), over a varied library.
TEST_F(BWPodcastDetailTest, PlayingPredicatesSelectTheSectionsEpisodes) {
  std::vector<std::string> uuids;
  main->performAndWait([&] { bw_testing::fillLibrary(*main, uuids); });
  // Gathers the uuids a predicate selects in either of two ways. In SQL the predicate goes into
  // the fetch; in memory the fetch is unfiltered and each object is matched afterwards. Sets are
  // compared, so order plays no part.
  auto select = [&](const plat::objectgraph::PredicateRef& p, bool inMemory) {
    std::set<std::string> out;
    main->performAndWait([&] {
      plat::objectgraph::FetchRequest request(BWEpisode::kEntityName);
      if (!inMemory) request.predicate = p;
      auto all = main->fetchObjects(request);
      ASSERT_TRUE(all.ok());
      for (const auto& o : *all)
        if (!inMemory || p->matches(*o)) out.insert(o->stringValue("uuid"));
    });
    return out;
  };
  for (const std::string& uuid : uuids) {
    main->performAndWait([&] {});
    BWPodcast podcast;
    main->performAndWait([&] { podcast = BWPodcast::podcastForUuid(*main, uuid); });
    for (bool inMemory : {false, true}) {
      // Type 2 plays what its section lists.
      EXPECT_EQ(select(DS::predicateForPlayingPodcast(podcast, 2), inMemory),
                select(DS::predicateForPodcast(podcast, 2), inMemory));
      // Type 1: the limited and the other episodes when the podcast has a limit.
      auto limited = DS::predicateForPodcast(podcast, 1);
      // Without a limit, type 1 alone covers the section. With one, playing must also take in the
      // type 3 episodes, hence the OR.
      auto expected = podcast.episodeLimitResolvedValue() == 0
                          ? limited
                          : PredicateBWAdditions::OR(limited, DS::predicateForPodcast(podcast, 3));
      EXPECT_EQ(select(DS::predicateForPlayingPodcast(podcast, 1), inMemory), select(expected, inMemory))
          << uuid << (inMemory ? " in memory" : " in SQL");
    }
  }
}

TEST_F(BWPodcastDetailTest, ListShowsTheSectionsAndFollowsTheirChanges) {
  const std::string uuid = make(0, 3, 0, 1);
  auto list = show(uuid);
  auto& table = list->tableView();
  EXPECT_EQ(list->numberOfSections(table), 5);
  EXPECT_EQ(list->numberOfRows(table, 1), 4);  // the saved one is unplayed too
  EXPECT_EQ(list->numberOfRows(table, 3), 0);  // no empty row: there are unplayed episodes
  EXPECT_TRUE(list->hasItems());
  EXPECT_TRUE(list->hasUnplayedEpisodes());
  EXPECT_FALSE(list->hasEmptySection());
  EXPECT_EQ(list->state(), 1);
  EXPECT_EQ(list->sectionTypeForIndex(1), 1u);
  // Index 9 lies beyond the five sections, and type 5 belongs to the saved tab, so both look-ups
  // answer not found while the unplayed tab is shown.
  EXPECT_EQ(list->sectionTypeForIndex(9), uint64_t(DS::kNotFound));
  EXPECT_EQ(list->sectionIndexForType(5), uint64_t(DS::kNotFound));
  auto cell = std::dynamic_pointer_cast<BWEpisodeCell>(table.cellForRow({1, 0}));
  ASSERT_TRUE(cell);
  // A round trip: the episode taken from the cell at row 0 of section 1 must lead back to that
  // same path.
  EXPECT_EQ(list->indexPathForObject(BWResultsObject(cell->episode().object())), (IndexPath{1, 0}));

  // A new unplayed episode arrives as a faded insert.
  main->performAndWait([&] {
    BWPodcast p = BWPodcast::podcastForUuid(*main, uuid);
    BWEpisode e = bw_testing::makeEpisode(*main, p, "New", plat::Clock::referenceNow(), 0);
    e.setBoolean("unplayedTab", true);
    ASSERT_TRUE(ManagedObjectContextBWAdditions::saveInCurrentBlock(*main));
  });
  auto batch = table.lastBatchDescription();
  ASSERT_TRUE(batch);
  auto changes = batch->entry("changes")->elements();
  // Asserted before the first element is read. More changes may share the batch, so only the first
  // is checked.
  ASSERT_GE(changes.size(), 1u);
  EXPECT_EQ(changes[0]->entry("change")->str(), "insertRow");
  EXPECT_EQ(changes[0]->entry("animation")->str(), "fade");
  EXPECT_EQ(list->numberOfRows(table, 1), 5);

  // The saved tab: its row plays a queue of type 5.
  list->switchToTab(2);
  EXPECT_EQ(list->numberOfSections(table), 2);
  EXPECT_EQ(list->numberOfRows(table, 0), 1);
  EXPECT_EQ(list->sectionTypeForIndexPath({0, 0}), 5u);
  // Both answers are no on this tab although the podcast still has unplayed episodes: they concern
  // the sections now shown, not the whole podcast.
  EXPECT_FALSE(list->hasUnplayedEpisodes());
  EXPECT_FALSE(list->hasEpisodesToBeDeleted());
}

TEST_F(BWPodcastDetailTest, OnlyEpisodesToBeDeletedShowTheEmptyRow) {
  // Set up before the list exists, so that the delayed state update is timed by this clock and the
  // test need not wait in real time.
  plat::ManualClock clock;
  const std::string uuid = make(0, 1, 2);
  auto list = show(uuid);
  auto& table = list->tableView();
  EXPECT_FALSE(list->hasEmptySection());
  // The last unplayed episode is played (by hand, so it leaves the unplayed sections).
  main->performAndWait([&] {
    BWPodcast p = BWPodcast::podcastForUuid(*main, uuid);
    // U1 is the sole unplayed episode; D2 and D3 were already played when the podcast was made.
    for (const BWEpisode& e : p.episodes())
      if (e.title() == "U1") e.setPlayed(true, true, 1);
    ASSERT_TRUE(ManagedObjectContextBWAdditions::saveInCurrentBlock(*main));
  });
  EXPECT_TRUE(list->hasOnlyToBeDeletedItems());
  EXPECT_TRUE(list->hasEmptySection());
  // Section 3 goes from no rows to its single message row once the unplayed sections are empty and
  // played episodes remain.
  EXPECT_EQ(list->numberOfRows(table, 3), 1);
  auto row = table.cellForRow({3, 0});
  auto empty = std::dynamic_pointer_cast<BWNoContentTableViewCell>(row);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->reuseIdentifier(), "EmptySectionCell");
  EXPECT_EQ(empty->message(), "No Unplayed Episodes");
  EXPECT_FALSE(list->canEditRow(table, {3, 0}));
  // The list state follows half a second later.
  clock.advance(0.6);
  bool ran = false;
  // The main queue is serial, so once this block has run, anything queued there before it has run
  // as well.
  plat::SerialQueue::main()->async([&] { ran = true; });
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return ran; }));
  EXPECT_EQ(list->state(), 1);  // the to-be-deleted episodes are items
}

}  // namespace
