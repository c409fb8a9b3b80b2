/*
 * Checks the podcast rows' artwork size, row height, mirrored placement, badge and late artwork,
 * and the playlist row's disabled overlay. The podcast-row tests that read frames go through
 * layOut first, which measures the cell at a width, sizes it and lays it out inside the fixture's
 * table. Podcasts are inserted in the shared library's main context, while the counts for the
 * badge go to the shared derived-property observer under the podcast's uuid, where
 * updateWithPodcast has to find them.
 */
#include "podcasts/Source/Classes/Views/BWPodcastBaseTableViewCell.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/testing/FileEnvironment.h"
#include "platform/testing/RunMainUntil.h"
#include "podcasts/Source/BWConstants.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/BWPodcastDerivedPropertyObserver.h"
#include "podcasts/Source/Classes/Utility/BWImageStore.h"
#include "podcasts/Source/Classes/Views/BWPodcastPlaylistCell.h"
#include "podcasts/Source/Classes/Views/BWPodcastTableViewCell.h"

namespace {

// The glyphs and texts come from the bundle the build lays out beside the tests.
[[maybe_unused]] ::testing::Environment* const kBundle = PLAT_TEST_FILE_ENVIRONMENT(new rw_testing::BuildTreeBundle);

using plat::image::makeRect;

// init() is a separate step after make_shared: by then the object is complete and owned by a
// shared_ptr. Inside a constructor, virtual calls would not reach a subclass's overrides.
template <typename T = BWPodcastTableViewCell>
std::shared_ptr<T> makeCell() {
  auto cell = std::make_shared<T>();
  cell->init();
  return cell;
}

// A cell laid out in a table-wide superview of the width.
void layOut(const std::shared_ptr<BWPodcastTableViewCell>& cell, plat::ui::View& table, double width) {
  table.setFrame(makeRect(0, 0, width, 600));
  // The cell is added only once, so a second call with another width or new text lays the same
  // cell out again.
  if (cell->superview() != &table) table.addSubview(cell);
  // The height offered is unbounded, so the cell can answer with the full height its content needs
  // at this width.
  const double h = cell->sizeThatFits({width, std::numeric_limits<double>::max()}).height;
  cell->setFrame(makeRect(0, 0, width, h));
  cell->layoutIfNeeded();
}

// Members are built before SetUp runs, so the library root is in place before the shared library
// is first asked for its context. They are destroyed in reverse order: the table with its cells,
// then the context reference, then the root.
class BWPodcastCellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BWLibrary::registerDefaults();
    main = BWLibrary::sharedInstance().mainQueueContext();
  }
  // The title is also part of the feed URL, so podcasts with different titles get different URLs.
  BWPodcast podcast(const std::string& title) {
    return BWPodcast::insertNewPodcast(*main, true, "http://127.0.0.1/" + title + ".xml", title, "", "", std::nullopt,
                                       "", "");
  }
  bw_testing::LibraryRoot library;
  std::shared_ptr<BWManagedObjectContext> main;
  plat::ui::View table;
};

TEST(BWPodcastBaseTableViewCellMetrics, ArtworkIsAFifthOfTheWidthUpTo83) {
  EXPECT_EQ(BWPodcastBaseTableViewCell::imageSizeForViewWidth(375).width, 75);
  // 0.2 × 412 is 82.4 and rounds down to 82, while 0.2 × 412.5 is 82.5 and rounds up to 83. At
  // 1920 the fifth would be 384, so the cap of 83 applies.
  EXPECT_EQ(BWPodcastBaseTableViewCell::imageSizeForViewWidth(412).width, 82);
  EXPECT_EQ(BWPodcastBaseTableViewCell::imageSizeForViewWidth(412.5).width, 83);
  EXPECT_EQ(BWPodcastBaseTableViewCell::imageSizeForViewWidth(1920).width, 83);
  // The class measure without content: two title lines and a detail line beside the artwork.
  const double estimate = BWPodcastTableViewCellDetailView::estimatedSize({300, 0}).height;
  EXPECT_EQ(BWPodcastTableViewCell::sizeThatFitsWithLayoutMargins({375, 0}, {0, 20, 0, 20}).height, std::max(75.0, estimate) + 8);
}

TEST_F(BWPodcastCellTest, RowsGrowBeyondTheArtworkOnlyWhenTheDetailNeedsIt) {
  auto cell = makeCell();
  layOut(cell, table, 375);
  EXPECT_EQ(cell->sourceImageView()->frame().size.width, 75);
  // Empty labels need less than the artwork.
  EXPECT_EQ(cell->frame().size.height, 75 + 8);
  cell->podcastDetailView()->sourceTitleLabel()->setText("A title long enough to need both of its lines here");
  cell->podcastDetailView()->sourceDetailLabel()->setText("3 unplayed");
  // The width left for the detail is 253: the table's 375 less the left margin 15 (0.75 × 20), the
  // artwork 75, the gap 12 and the right margin 20. The assertion stops the test if the texts fit
  // beside the artwork, because the growth check after it would then have nothing to show.
  const double detail = cell->podcastDetailView()->sizeThatFits({375 - 15 - 75 - 12 - 20, 0}).height;
  ASSERT_GT(detail, 75);
  layOut(cell, table, 375);
  EXPECT_GT(cell->frame().size.height, 75 + 8);
  // Left to right: artwork at the left margin (0.75 × 20), the detail 12 beyond it.
  EXPECT_EQ(cell->sourceImageView()->frame().origin.x, 15);
  EXPECT_EQ(cell->podcastDetailView()->frame().origin.x, 15 + 75 + 12);
  // Right to left: the artwork at the right edge, the detail from the right margin's value.
  cell->setRightToLeft(true);
  layOut(cell, table, 375);
  const double content = cell->contentView()->bounds().size.width;
  // The artwork keeps its margin of 15, now measured from the content view's right edge.
  EXPECT_EQ(cell->sourceImageView()->frame().origin.x, content - 75 - 15);
  EXPECT_EQ(cell->podcastDetailView()->frame().origin.x, 20);
  // A fifth of 500 is 100, so the cap gives 83. The same cell was 75 wide before, so the artwork's
  // size has to follow each new width.
  layOut(cell, table, 500);
  EXPECT_EQ(cell->sourceImageView()->frame().size.width, 83);
}

TEST_F(BWPodcastCellTest, TheBadgeShowsNewEpisodesOrTheGoneDarkSymbol) {
  BWPodcast fresh = podcast("Fresh"), dark = podcast("Dark"), quiet = podcast("Quiet");
  dark.setAuthenticatedDark(true);
  auto& derived = BWPodcastDerivedPropertyObserver::sharedInstance();
  // The two counts differ, so the text "3" proves that the badge takes the new episodes and not
  // the unplayed ones.
  derived.setValue(fresh.uuid(), BWPodcastDerivedPropertyObserver::kCountOfNewEpisodesKey, 3);
  derived.setValue(fresh.uuid(), BWPodcastDerivedPropertyObserver::kCountOfUnplayedEpisodesKey, 5);
  auto cell = makeCell();
  cell->updateWithPodcast(fresh);
  EXPECT_TRUE(cell->showsBadge());
  EXPECT_EQ(cell->badgeView()->superview(), cell->contentView().get());
  EXPECT_FALSE(cell->badgeView()->isDark());
  EXPECT_EQ(cell->badgeView()->badgeLabel()->text(), "3");
  EXPECT_EQ(cell->podcastDetailView()->sourceTitleLabel()->text(), "Fresh");
  EXPECT_FALSE(cell->podcastDetailView()->sourceDetailLabel()->text().empty());
  layOut(cell, table, 375);
  const auto art = cell->sourceImageView()->frame(), badge = cell->badgeView()->frame();
  // The badge overhangs the artwork's corner by 3 points, to the right and upwards. Both sides are
  // floating-point sums, hence the comparison with a small tolerance.
  EXPECT_DOUBLE_EQ(badge.origin.x + badge.size.width, art.origin.x + art.size.width + 3);
  EXPECT_DOUBLE_EQ(badge.origin.y, art.origin.y - 3);
  cell->prepareForReuse();
  EXPECT_FALSE(cell->showsBadge());
  EXPECT_EQ(cell->badgeView()->superview(), nullptr);
  EXPECT_TRUE(cell->podcastKey().empty());
  cell->updateWithPodcast(dark);
  EXPECT_TRUE(cell->badgeView()->isDark());
  EXPECT_EQ(cell->badgeView()->badgeLabel()->text(), "!");
  // There is no prepareForReuse between the dark podcast and this one: the update by itself has to
  // take the badge away.
  cell->updateWithPodcast(quiet);
  EXPECT_FALSE(cell->showsBadge());
}

TEST_F(BWPodcastCellTest, LateArtworkForAReusedCellIsDropped) {
  auto store = BWImageStore::defaultStore();
  store->addImage(plat::image::Image::make(*plat::image::Bitmap::make(300, 300)), "first");
  store->addImage(plat::image::Image::make(*plat::image::Bitmap::make(300, 300)), "second");
  auto cell = makeCell();
  cell->beginLoadingArtworkForKey("first");
  // The default image stands in until the load answers, which shows that the artwork is not there
  // at once on a first request.
  EXPECT_EQ(cell->sourceImageView()->imageName(), BWConstants::kLibraryDefaultImageKey);
  // The first load is still unanswered here, so its result may arrive while the cell already waits
  // for "second".
  cell->prepareForReuse();
  cell->beginLoadingArtworkForKey("second");
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return cell->sourceImageView()->imageName() == "second"; }));
  // Both loads have answered: the first one's image never showed over the second.
  cell->beginLoadingArtworkForKey("second");
  EXPECT_EQ(cell->sourceImageView()->imageName(), "second");  // now from memory, at once
}

TEST(BWPodcastPlaylistCellTest, OneOverlayHoweverOftenDisabled) {
  auto cell = makeCell<BWPodcastPlaylistCell>();
  cell->setFrame(makeRect(0, 0, 400, 90));
  // The count before disabling is the baseline: one more view while disabled, however often that
  // is asked for, and the same number again after reuse.
  const size_t views = cell->subviews().size();
  cell->setEnabled(false);
  cell->setEnabled(false);
  EXPECT_EQ(cell->subviews().size(), views + 1);
  EXPECT_FALSE(cell->isUserInteractionEnabled());
  cell->layoutIfNeeded();
  // The overlay has to be the last subview to lie over the rest of the cell, and its frame has to
  // match the cell's bounds to cover it whole.
  EXPECT_EQ(cell->subviews().back(), cell->disabledView());
  EXPECT_EQ(cell->disabledView()->frame(), cell->bounds());
  EXPECT_EQ(cell->imageView()->alpha(), 1);  // the base's dimming is not used
  cell->setAdded(true);
  EXPECT_EQ(cell->accessoryType(), plat::ui::TableViewCellAccessory::kCheckmark);
  // Reuse has to undo both states set above, the checkmark and the disabling, or the next playlist
  // shown in this cell would inherit them.
  cell->prepareForReuse();
  EXPECT_FALSE(cell->isAdded());
  EXPECT_EQ(cell->accessoryType(), plat::ui::TableViewCellAccessory::kNone);
  EXPECT_EQ(cell->disabledView(), nullptr);
  EXPECT_EQ(cell->subviews().size(), views);
  EXPECT_TRUE(cell->isUserInteractionEnabled());
}

}  // namespace
