/*
 * Checks the on-off cell against the switch cell it derives from, then the sheet header's reports
 * and layout. The texts are looked up in the test bundle, so the expected words are the localized
 * ones.
 */
#include "podcasts/Source/Classes/Views/BWOnOffTableViewCell.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/testing/FileEnvironment.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"

namespace {

// The glyphs and texts come from the bundle the build lays out beside the tests.
[[maybe_unused]] ::testing::Environment* const kBundle = PLAT_TEST_FILE_ENVIRONMENT(new rw_testing::BuildTreeBundle);

class SettingsRows : public ::testing::Test {};

TEST_F(SettingsRows, OnOffCellShowsYesOrNoWithoutSwitchOrSeparator) {
  auto cell = std::make_shared<BWOnOffTableViewCell>();
  cell->init();
  cell->toggleOn(true);
  EXPECT_EQ(cell->detailTextLabel()->text(), "Yes");
  cell->toggleOn(false);
  EXPECT_EQ(cell->detailTextLabel()->text(), "No");
  // The empty setupCell leaves these three unset, which the switch cell below contrasts with.
  EXPECT_FALSE(cell->toggle());
  EXPECT_FALSE(cell->separator());
  EXPECT_FALSE(cell->selectedBackgroundView());
  // The switch cell it stands on has both.
  auto switchCell = std::make_shared<BWSwitchCell>();
  switchCell->init();
  // Asserted rather than expected, since a null toggle would be dereferenced further down.
  ASSERT_TRUE(switchCell->toggle());
  EXPECT_EQ(switchCell->accessoryView(), switchCell->toggle());
  std::vector<bool> changes;
  switchCell->setToggleChanged([&](bool on) { changes.push_back(on); });
  switchCell->toggleOn(true);
  // This stands for a user's tap. Just one change is expected, so toggleOn above must set the
  // switch without reporting.
  switchCell->toggle()->sendActions(plat::ui::controlevent::kValueChanged);
  EXPECT_EQ(changes, std::vector<bool>{true});
}

TEST_F(SettingsRows, SheetHeaderReportsEveryChange) {
  BWPodcastPlaylistSheetHeaderView header({{0, 0}, {400, 60}});
  // The label is set from the key "All Podcasts Button", which the bundle turns into this text.
  EXPECT_EQ(header.title()->text(), "All Podcasts");
  std::vector<bool> states;
  header.setAction([&](BWPodcastPlaylistSheetHeaderView&, bool on) { states.push_back(on); });
  header.setOn(true);
  EXPECT_TRUE(header.toggle()->isOn());
  // Setting the switch directly reports nothing; only the sent action reaches buttonTapped. That
  // is why two states are recorded, not three.
  header.toggle()->setOn(false);
  header.toggle()->sendActions(plat::ui::controlevent::kValueChanged);
  EXPECT_FALSE(header.on());
  EXPECT_EQ(states, (std::vector<bool>{true, false}));
  header.layoutSubviews();
  const double px = 1 / plat::ui::TraitCollection::main().displayScale;
  EXPECT_EQ(header.separator()->frame(), (plat::image::Rect{{0, 60 - px}, {400, px}}));
  // The right edge is 400 − 10, whatever the switch's own width.
  EXPECT_EQ(header.toggle()->frame().origin.x + header.toggle()->frame().size.width, 390);
  EXPECT_EQ(header.title()->frame().origin.x, 10);
}

}  // namespace
