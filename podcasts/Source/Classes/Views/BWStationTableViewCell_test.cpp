/*
 * Checks what the three station rows show, using real library objects instead of mocks. The
 * fixture opens the main-queue context, installs the test's player controller as the shared one
 * and offers helpers that build episodes and stations and set the current item. Each test then
 * fills one cell several times in a row, so it also covers what a reused row keeps or drops.
 * Expected texts are English, which the environments registered at the top provide for.
 */
#include "podcasts/Source/Classes/Views/BWStationTableViewCell.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "platform/clock/Clock.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/ProcessLocale.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/Database/BWPodcastPlaylistSettings.h"
#include "podcasts/Source/Classes/Database/FRC/BWPlayerResultsTestSupport.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/DateBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/FontBWAdditions.h"
#include "podcasts/Source/Classes/Support/BWItemListManifest.h"
#include "podcasts/Source/Classes/Support/BWPlayerItem.h"
#include "podcasts/Source/Classes/Views/BWStationGroupByTableViewCell.h"
#include "podcasts/Source/Classes/Views/BWStationLightTableViewCell.h"

namespace {

// Counts are written in the locale's digits: English ones, whatever the machine's language.
[[maybe_unused]] ::testing::Environment* const kBundle = PLAT_TEST_FILE_ENVIRONMENT(new rw_testing::BuildTreeBundle);
[[maybe_unused]] ::testing::Environment* const kEnglish = PLAT_TEST_FILE_ENVIRONMENT(
    new plat::testing::FunctionEnvironment([] { plat::testing::useProcessLocale("en_US.UTF-8"); }));

// Construction and init() are two steps because virtual calls made in a base constructor would not
// reach the cell's own overrides.
template <typename T>
std::shared_ptr<T> makeCell() {
  auto cell = std::make_shared<T>();
  cell->init();
  return cell;
}

// The library's main-queue context, where the lists read their rows, and a
// player controller whose current item the group-by rows ask for.
class StationCellsTest : public bw_testing::PlayerResultsTest {
 protected:
  void SetUp() override {
    // The base fixture goes first: it provides the controller and the library that the next lines
    // use.
    PlayerResultsTest::SetUp();
    BWPlayerController::setSharedInstace(controller);
    main = BWLibrary::sharedInstance().mainQueueContext();
    // One reference time for the whole test, so the gaps between the episodes' dates are exact.
    now = plat::Clock::referenceNow();
    podcast = bw_testing::makePodcast(*main, "http://127.0.0.1/p.xml", "Evening Notes");
  }
  void TearDown() override {
    // Cleared before the base fixture is torn down, so that the shared instance does not outlast
    // the test that set it.
    BWPlayerController::setSharedInstace(nullptr);
    PlayerResultsTest::TearDown();
  }
  // Makes episodes one hour apart, newest first: number 0 is dated one hour before now and number
  // 2 three hours before. Titles are the prefix and the index, such as "E0".
  std::vector<BWEpisode> episodes(int n, const std::string& prefix = "E") {
    std::vector<BWEpisode> out;
    for (int i = 0; i < n; ++i)
      out.push_back(bw_testing::makeEpisode(*main, podcast, prefix + std::to_string(i), now - 3600.0 * (i + 1), i));
    return out;
  }
  BWPlaylist station(const std::string& title, int n) {
    BWPlaylist s = BWPlaylist::insertNewPlaylist(*main);
    s.setTitle(title);
    // The station's title doubles as the episodes' prefix, so the first episode of "T5-" is "T5-0"
    // and texts from different stations cannot be confused.
    s.setEpisodes(episodes(n, title));
    return s;
  }
  // ASSERT_TRUE can only stand in a function that returns void, which is why this helper gives
  // back nothing.
  void saveMain() { ASSERT_TRUE(ManagedObjectContextBWAdditions::saveInCurrentBlock(*main)); }
  // The player's current item is the episode.
  void play(const BWEpisode& e) {
    auto item = std::make_shared<BWPlayerItem>(plat::media::testing::mediaFixture("short.mp3"));
    // The uuid is what ties the player's item to an episode; the media file is the same for each
    // one and plays no part in the rows' texts.
    item->setEpisodeUuid(e.uuid());
    setQueue(current(BWItemListManifest::create({item})));
  }

  std::shared_ptr<BWManagedObjectContext> main;
  double now = 0;
  BWPodcast podcast;
};

TEST_F(StationCellsTest, StationRowsShowTheirThreeLinesOrTheFolderCount) {
  BWPlaylist folder = BWPlaylist::insertNewPlaylist(*main);
  folder.setTitle("Mornings");
  folder.setIsFolder(true);
  // Belongs to the folder by number: the 77 stored as the child's parent id matches the folder's
  // own id.
  folder.setInt64("mediaLibraryId", 77);
  for (const char* title : {"Inside A", "Inside B"}) {
    BWPlaylist child = BWPlaylist::insertNewPlaylist(*main);
    child.setTitle(title);
    child.setInt64("parentMediaLibraryId", 77);
  }
  // Two ordinary stations, one with three episodes and one with none, for both ends of the station
  // path.
  BWPlaylist full = station("Commute", 3), empty = station("Nothing Yet", 0);
  saveMain();

  auto cell = makeCell<BWStationTableViewCell>();
  auto& detail = *cell->stationDetailView();
  cell->updateWithObject(folder.object());
  EXPECT_EQ(detail.titleLabel()->text(), "Mornings");
  // The two children with parent id 77 are counted; the folder itself is not.
  EXPECT_EQ(detail.upNextLabel()->text(), "2 Stations");
  EXPECT_EQ(detail.unplayedLabel()->text(), "");
  EXPECT_EQ(cell->accessoryType(), plat::ui::TableViewCellAccessory::kDisclosureIndicator);
  // The folder above covers the plural, this line the singular.
  EXPECT_EQ(BWStationTableViewCell::VendoraStationsText(1), "1 Station");

  cell->prepareForReuse();
  cell->updateWithObject(full.object());
  EXPECT_EQ(detail.titleLabel()->text(), "Commute");
  // Names the podcast of the next episode and not the episode, whose title would be "Commute0".
  EXPECT_EQ(detail.upNextLabel()->text(), "Next from Evening Notes");
  EXPECT_EQ(detail.unplayedLabel()->text(), "3 episodes, 30 minutes");
  // Title, unplayed summary and up-next line with baselines 15 and 20 apart (scaled with the
  // detail font), the view as tall as the three.
  const double w = 250;
  // The height comes from the view's own measurement, so the last check on the frames shows that
  // measuring and layout agree.
  detail.setFrame({{0, 0}, detail.sizeThatFits({w, 0})});
  detail.layoutIfNeeded();
  const auto t = detail.titleLabel()->frame(), u = detail.unplayedLabel()->frame(), n = detail.upNextLabel()->frame();
  using F = FontBWAdditions;
  const plat::ui::Font title = F::cellTitleFont(), small = F::cellDetailFont();
  // A last baseline is the frame's bottom less the font's offset: a frame from 4 with height 20
  // and an offset of 5 has it at 19.
  const double titleBaseline = t.origin.y + t.size.height - F::bw_offsetFromLastBaselineToBottom(title);
  // A first baseline is counted down from the frame's top. The unplayed label needs both kinds, as
  // it is the lower line of one gap and the upper line of the other.
  const double unplayedFirst = u.origin.y + F::bw_offsetFromFirstBaselineToTop(small);
  const double unplayedLast = u.origin.y + u.size.height - F::bw_offsetFromLastBaselineToBottom(small);
  const double upNextFirst = n.origin.y + F::bw_offsetFromFirstBaselineToTop(small);
  // The tolerance of 1 leaves room for frames rounded to whole pixels.
  EXPECT_NEAR(unplayedFirst - titleBaseline, F::bw_scaledValueForValue(small, 15), 1);
  EXPECT_NEAR(upNextFirst - unplayedLast, F::bw_scaledValueForValue(small, 20), 1);
  EXPECT_LT(t.origin.y, u.origin.y);
  EXPECT_LT(u.origin.y, n.origin.y);
  EXPECT_NEAR(n.origin.y + n.size.height, detail.frame().size.height, 1);

  cell->prepareForReuse();
  // The detail reference taken at the start still holds, because reuse empties the labels but
  // keeps the view.
  EXPECT_EQ(detail.titleLabel()->text(), "");
  cell->updateWithObject(empty.object());
  EXPECT_EQ(detail.unplayedLabel()->text(), "No Episodes");
  // There is no next episode here, so the line is empty and not a sentence without a name.
  EXPECT_EQ(detail.upNextLabel()->text(), "");
}

TEST_F(StationCellsTest, TheTextRowCountsTheFurtherEpisodes) {
  // The counts stand on both sides of each limit in the wording: 0 has no next episode, 1 no
  // suffix, 2 the "one more" string and 5 the counted one.
  struct Case {
    int episodes;
    std::string upNext, andMore;
    bool playEnabled;
  } cases[] = {
      {0, "No Episodes", "", false},
      {1, "Up Next: T1-0", "", true},
      {2, "Up Next: T2-0", " and 1 more", true},
      {5, "Up Next: T5-0", " and 4 more", true},
  };
  auto cell = makeCell<BWStationLightTableViewCell>();
  for (const Case& c : cases) {
    BWPlaylist s = station("T" + std::to_string(c.episodes) + "-", c.episodes);
    // The same cell serves all the cases, so a text left over from the case before would show up
    // here.
    cell->prepareForReuse();
    cell->updateWithObject(s);
    EXPECT_EQ(cell->titleLabel()->text(), s.title());
    EXPECT_EQ(cell->upNextLabel()->text(), c.upNext) << c.episodes;
    EXPECT_EQ(cell->andMoreLabel()->text(), c.andMore) << c.episodes;
    EXPECT_EQ(cell->playButtonEnabled(), c.playEnabled) << c.episodes;
    // None of these stations is a folder, so the button stays visible even where it is disabled.
    EXPECT_FALSE(cell->playButtonHidden());
  }
  // The suffix follows the up-next line on its baseline, the block centred in the row.
  cell->setFrame({{0, 0}, {375, 90}});
  cell->layoutIfNeeded();
  const auto next = cell->upNextLabel()->frame(), more = cell->andMoreLabel()->frame();
  EXPECT_EQ(more.origin.y, next.origin.y);
  // The one point is the overlap layoutSubviews() gives the suffix.
  EXPECT_EQ(more.origin.x, next.origin.x + next.size.width - 1);
  const double top = cell->titleLabel()->frame().origin.y, bottom = next.origin.y + next.size.height;
  // Centred means equal space above and below; the top is rounded up to a pixel, hence the
  // tolerance.
  EXPECT_NEAR(top, cell->contentView()->bounds().size.height - bottom, 1);

  BWPlaylist folder = BWPlaylist::insertNewPlaylist(*main);
  folder.setIsFolder(true);
  folder.setInt64("mediaLibraryId", 5);
  saveMain();
  // Runs without prepareForReuse() on purpose of the check below: the update alone has to remove "
  // and 4 more".
  cell->updateWithObject(folder);
  EXPECT_TRUE(cell->playButtonHidden());
  // No station has parent id 5, so the count is 0, which takes the plural.
  EXPECT_EQ(cell->upNextLabel()->text(), "0 Stations");
  EXPECT_EQ(cell->andMoreLabel()->text(), "");
}

TEST_F(StationCellsTest, PodcastRowsOfAStationShowThePlayingPlaceAndWhenTheyCanPlay) {
  BWPlaylist s = station("Group", 0);
  s.setPodcasts({podcast});
  // Giving the station a podcast is what provides the settings read here; there is one podcast, so
  // the first settings are its own.
  BWPodcastPlaylistSettings settings = s.settings().front();
  std::vector<BWEpisode> list = episodes(3);
  // The episodes are attached to the settings directly, in list order, and that order decides the
  // positions expected below.
  settings.object()->setToMany("episodes", bwUnwrap(list));
  saveMain();

  auto cell = makeCell<BWStationGroupByTableViewCell>();
  auto& detail = *cell->podcastDetailView();
  // Nothing playing: the first episode, position 1.
  cell->updateWithSettings(settings);
  EXPECT_EQ(detail.sourceTitleLabel()->text(), "E0");
  EXPECT_EQ(cell->countLabel()->text(), "1 of 3");
  EXPECT_EQ(cell->episodeUUIDs().size(), 3u);
  // The playing episode, when it is one of them, and its place.
  play(list[1]);
  // The row asks the player for its episode only during this call, so the change made by play()
  // needs a new update to show.
  cell->updateWithSettings(settings);
  EXPECT_EQ(detail.sourceTitleLabel()->text(), "E1");
  EXPECT_EQ(cell->countLabel()->text(), "2 of 3");
  // The bullet appears only with a duration above zero, so finding it shows that the time was
  // added.
  EXPECT_NE(detail.sourceDetailLabel()->text().find(" \u2022 "), std::string::npos);

  // Offline: a remote episode cannot play, a local one can; editing ignores the network.
  cell->setNetworkIsReachable(false);
  // Setting the flag does not change the row; this call applies it.
  cell->updateEnabled();
  EXPECT_FALSE(cell->isEnabled());
  // Given to the episode that is playing, since the row judges by the episode it shows and not by
  // the whole list.
  list[1].setAssetURL("file:///media/e1.mp3");
  cell->updateWithSettings(settings);
  EXPECT_TRUE(cell->hasAtLeast1LocalEpisode());
  EXPECT_TRUE(cell->isEnabled());
  // Back online, so that the disabled row at the end can only come from the missing episodes.
  cell->setNetworkIsReachable(true);

  // A zero duration shows the date alone.
  list[1].setDuration(0);
  cell->updateWithSettings(settings);
  EXPECT_EQ(detail.sourceDetailLabel()->text(), DateBWAdditions::friendlyDisplayString(list[1].pubDate()));

  // Without episodes: "No New Episodes", no count, and the row disabled even online.
  settings.object()->setToMany("episodes", {});
  // The player is still on "E1", but the list no longer holds it, so the row must not fall back to
  // the playing episode.
  cell->updateWithSettings(settings);
  EXPECT_EQ(detail.sourceTitleLabel()->text(), "");
  EXPECT_EQ(detail.sourceDetailLabel()->text(), "No New Episodes");
  // The count read "2 of 3" before, so this also shows that an update clears it.
  EXPECT_EQ(cell->countLabel()->text(), "");
  EXPECT_FALSE(cell->hasEpisodes());
  EXPECT_FALSE(cell->isEnabled());
}

}  // namespace
