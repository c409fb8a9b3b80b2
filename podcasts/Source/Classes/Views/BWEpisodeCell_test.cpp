/*
 * Checks the heights that the two kinds of episode row report: the table cell's measured lockup
 * plus two points, and the collection cell's cached estimate while collapsed or its measured
 * lockup once expanded. A long sample episode fills both. The height cache is one shared instance
 * for the process, so the tests that read it empty it first and do not depend on the order they
 * run in.
 */
#include "podcasts/Source/Classes/Views/BWEpisodeCell.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/ui/ContentSizeCategory.h"
#include "platform/ui/Screen.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Views/BWEpisodeCollectionViewCell.h"
#include "podcasts/Source/Classes/Views/BWEpisodeCollectionViewCellHeightCache.h"

namespace {

constexpr double kTall = std::numeric_limits<double>::max();

// The model (for the sample episode) from the build tree's bundle.
class BWEpisodeCellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::ui::Screen::main();
    BWLibrary::registerDefaults();
    // mockEpisode() gives an empty episode when the model has no episode entity; the check stops
    // the test here, before any height is compared.
    ASSERT_TRUE(BWEpisodeLockup::mockEpisode());
  }
  // Built before SetUp() runs, as every fixture member is, so it is in place when the model is
  // first asked for.
  bw_testing::LibraryRoot library;
};

TEST_F(BWEpisodeCellTest, ATableRowIsTheLockupAndTwoPoints) {
  auto cell = plat::ui::View::make<BWEpisodeCell>(plat::ui::TableViewCellStyle::kDefault, "BWEpisodeCell");
  cell->setEpisode(BWEpisodeLockup::mockEpisode());
  // The height passed in limits nothing: the lockup measures by width and uses the height only in
  // its cache key.
  const double lockup = cell->episodeLockup()->sizeThatFits({800, kTall}).height;
  EXPECT_EQ(cell->sizeThatFits({800, kTall}), (plat::image::Size{800, lockup + 2}));
  // No theme: the colours stay.
  const auto before = cell->backgroundColor();
  cell->setColorTheme(std::nullopt);
  EXPECT_EQ(cell->backgroundColor(), before);
  EXPECT_FALSE(cell->multipleSelectionBackgroundView());
  cell->setExpanded(true);
  EXPECT_TRUE(cell->isExpanded());
  EXPECT_TRUE(cell->episodeLockup()->isExpanded());
}

TEST_F(BWEpisodeCellTest, CollectionEstimatesComeFromTheCacheUntilTheTextSizeChanges) {
  auto& cache = BWEpisodeCollectionViewCellHeightCache::sharedInstance();
  cache.sizeCategoryChanged();
  EXPECT_EQ(BWEpisodeCollectionViewCellHeightCache::keyForWidth(320.5, 1), "1-320.500000");
  EXPECT_NE(BWEpisodeCollectionViewCellHeightCache::keyForWidth(320.5, 1),
            BWEpisodeCollectionViewCellHeightCache::keyForWidth(320.25, 1));
  // 0 is the answer for a miss, and asking adds no entry.
  EXPECT_EQ(cache.cachedHeightForWidth(320.5, 1), 0);
  // This miss measures a sample lockup and stores the result, which takes the count from 0 to 1.
  const double first = BWEpisodeCollectionViewCell::estimatedHeightForWidth(320.5, uint64_t(1));
  EXPECT_EQ(first, BWEpisodeLockup::estimatedHeightForWidth(320.5, uint64_t(1)));
  EXPECT_EQ(cache.count(), 1u);
  cache.addCachedHeight(77, 320.5, 1);  // a stored value answers from then on
  EXPECT_EQ(BWEpisodeCollectionViewCell::estimatedHeightForWidth(320.5, uint64_t(1)), 77);
  EXPECT_EQ(cache.cachedHeightForWidth(320.25, 1), 0);

  // Picks a category other than the current one, so there is a real change whatever the process
  // started with; the old one is put back for later tests.
  const std::string was = plat::ui::preferredContentSizeCategory();
  plat::ui::setPreferredContentSizeCategory(was == "large" ? "extraLarge" : "large");
  EXPECT_EQ(cache.count(), 0u);
  plat::ui::setPreferredContentSizeCategory(was);
}

TEST_F(BWEpisodeCellTest, ACollapsedCollectionRowAnswersTheEstimateAnExpandedOneItsLockup) {
  BWEpisodeCollectionViewCellHeightCache::sharedInstance().sizeCategoryChanged();
  auto cell = plat::ui::View::make<BWEpisodeCollectionViewCell>(plat::image::makeRect(0, 0, 600, 100));
  cell->setEpisode(BWEpisodeLockup::mockEpisode());
  EXPECT_EQ(cell->sizeThatFits({600, kTall}).height,
            BWEpisodeCollectionViewCell::estimatedHeightForWidth(600, cell->style()));
  cell->setExpanded(true);
  EXPECT_EQ(cell->sizeThatFits({600, kTall}).height, cell->episodeLockup()->sizeThatFits({600, kTall}).height);

  // Selected outside editing: the lockup takes the rounded highlight.
  cell->setSelected(true);
  // The selection runs inside a fade, but the layer's model takes the final radius at once, so no
  // clock has to advance.
  EXPECT_EQ(cell->episodeLockup()->layer()->model().cornerRadius, BWEpisodeCollectionViewCell::kCornerRadius);
  cell->setSelected(false);
  EXPECT_EQ(cell->episodeLockup()->layer()->model().cornerRadius, 0);
}

}  // namespace
