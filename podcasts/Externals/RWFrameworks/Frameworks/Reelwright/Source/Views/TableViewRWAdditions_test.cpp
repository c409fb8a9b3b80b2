/*
 * Checks four small helper sets: table indicators and deselection, label sizing, popover
 * background style and player speed. Each test makes its own objects except the last, which works
 * on the system music player and therefore sets its speed again before ending.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/TableViewRWAdditions.h"

#include <gtest/gtest.h>

#include "platform/ui/TableViewTestSupport.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/LabelRWAdditions.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/MusicPlayerControllerSPI.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/PopoverControllerSPI.h"

namespace {

TEST(TableViewRWAdditionsTest, IndicatorsAndDeselection) {
  plat::ui::testing::ItemsSource rows;
  rows.sections = {{1, 2, 3}};
  auto table = std::make_shared<plat::ui::TableView>(plat::image::makeRect(0, 0, 320, 400));
  table->setDataSource(&rows);
  TableViewRWAdditions::setShowsVerticalScrollIndicator(*table, false);
  TableViewRWAdditions::setShowsHorizontalScrollIndicator(*table, false);
  EXPECT_FALSE(table->showsVerticalScrollIndicator());
  EXPECT_FALSE(table->showsHorizontalScrollIndicator());
  // Must be harmless with nothing selected; the call after selectRow covers the other path.
  TableViewRWAdditions::deselectSelectedCell(*table, true);  // none selected
  table->selectRow({0, 1}, false, plat::ui::TableViewScrollPosition::kNone);
  TableViewRWAdditions::deselectSelectedCell(*table, false);
  EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);
}

TEST(LabelRWAdditionsTest, ALabelTakesTheWidthAndTheHeightOfItsLines) {
  auto label = std::make_shared<plat::ui::Label>(plat::image::makeRect(5, 7, 900, 10));
  label->setText("one two three four five six seven eight nine ten");
  // Starts from one line so that the later check for 0, meaning no limit, proves the helper
  // changed it.
  label->setNumberOfLines(1);
  LabelRWAdditions::sizeToFitWidth(*label, 60);
  // Only the size may change; the origin set at construction stays.
  EXPECT_EQ(label->frame().origin, (plat::image::Point{5, 7}));
  EXPECT_EQ(label->numberOfLines(), 0);
  EXPECT_LE(label->frame().size.width, 60);
  // A height above three times the font size shows that the text wrapped within 60 points.
  EXPECT_GT(label->frame().size.height, 3 * label->font().size());  // several lines
}

TEST(PopoverControllerSPITest, TheStyleIsKept) {
  auto popover = std::make_shared<plat::ui::ViewController>();
  // An untouched controller reports 0, so the 2 and 1 below can only come from the setters.
  EXPECT_EQ(PopoverControllerSPI::popoverBackgroundStyle(*popover), 0);
  PopoverControllerSPI::spi_setPopoverBackgroundStyleCream(*popover);
  EXPECT_EQ(PopoverControllerSPI::popoverBackgroundStyle(*popover), 2);
  PopoverControllerSPI::spi_setPopoverBackgroundStyleClear(*popover);
  EXPECT_EQ(PopoverControllerSPI::popoverBackgroundStyle(*popover), 1);
}

TEST(MusicPlayerControllerSPITest, TheSpeedIsKept) {
  auto& player = plat::media::MusicPlayerController::systemMusicPlayer();
  MusicPlayerControllerSPI::setSpi_playbackSpeed(player, 2);
  EXPECT_EQ(MusicPlayerControllerSPI::spi_playbackSpeed(player), 2);
  // Leaves the player at 0 instead of 2 for whatever uses it next in this process.
  MusicPlayerControllerSPI::setSpi_playbackSpeed(player, 0);
}

}  // namespace
