// The TV lists' empty-state row and the base of the recolouring rows.
#include "podcasts/Source/QTV/BWTVNoContentTableViewCell.h"

#include <gtest/gtest.h>

#include "podcasts/Source/Classes/Extensions/FontBWAdditions.h"
#include "podcasts/Source/QTV/BWTVTableViewCell.h"
#include "podcasts/Source/QTV/BWTVThinStyleSectionHeaderView.h"

namespace {

TEST(NoContentCellTest, HeightsAndTheMessagesPlace) {
  // Style 0 leaves 30 points under the baseline and style 1 leaves 5, so the cap height cancels
  // out and 25 remains whatever the font.
  EXPECT_EQ(BWTVNoContentTableViewCell::heightForStyle(0) - BWTVNoContentTableViewCell::heightForStyle(1), 25);
  // The 60 is the 30 points over the capitals plus the 30 that style 0 leaves under the baseline.
  EXPECT_DOUBLE_EQ(BWTVNoContentTableViewCell::heightForStyle(0),
                   BWTVNoContentTableViewCell::messageFont().capHeight() + 60);
  auto cell = BWTVNoContentTableViewCell::createWithMessage("No episodes");
  EXPECT_EQ(cell->reuseIdentifier(), "kBWTVNoContentTableViewCellReuseIdentifier");
  // The frame has to be set before the layout: the label's width checked below comes from it, 800
  // - 2 * 8 = 784.
  cell->setFrame(plat::image::makeRect(0, 0, 800, BWTVNoContentTableViewCell::heightForStyle(0)));
  cell->layoutIfNeeded();
  const auto& label = cell->messageLabel();
  // A label's frame starts at the font's ascent, above the capitals, so the offset between the two
  // is added to find where the capitals begin.
  const plat::ui::Font font = label->font();
  // The capitals' top 30 points under the row's top; 8 points in on each side.
  EXPECT_DOUBLE_EQ(label->frame().origin.y + FontBWAdditions::bw_offsetFromCapHeightToAscent(font), 30);
  EXPECT_EQ(label->frame().origin.x, 8);
  EXPECT_EQ(label->frame().size.width, 784);
  EXPECT_EQ(label->text(), "No episodes");
  EXPECT_EQ(label->numberOfLines(), 1);  // a long message is cut, not wrapped
}

TEST(NoContentCellTest, AnEqualMessageIsNotLaidOutAgain) {
  auto cell = BWTVNoContentTableViewCell::createWithMessage("Nothing here");
  // This first layout settles the new row, so needsLayout() below tells only what setMessage()
  // asked for.
  cell->layoutIfNeeded();
  cell->messageLabel()->setFrame(plat::image::makeRect(0, 0, 1, 1));  // would be resized by a new message
  cell->setMessage("Nothing here");
  EXPECT_FALSE(cell->needsLayout());
  EXPECT_EQ(cell->messageLabel()->frame().size, (plat::image::Size{1, 1}));
  // A different text resizes the label at once: its width is read while the row's own layout is
  // still pending.
  cell->setMessage("Still nothing");
  EXPECT_TRUE(cell->needsLayout());
  EXPECT_GT(cell->messageLabel()->frame().size.width, 1);
}

TEST(NoContentCellTest, TheTextIsWhiteOnlyOnADarkScreen) {
  auto cell = BWTVNoContentTableViewCell::createWithMessage("Empty");
  EXPECT_EQ(cell->messageLabel()->textColor(), (plat::image::Color{0, 0, 0, 1}));
  // Override 1 is the dark style and 2 the light one. The colour is read straight after each
  // change, so the recolouring may not wait for a layout pass.
  cell->setOverrideInterfaceStyle(1);
  EXPECT_EQ(cell->messageLabel()->textColor(), (plat::image::Color{1, 1, 1, 1}));
  cell->setOverrideInterfaceStyle(2);
  EXPECT_EQ(cell->messageLabel()->textColor(), (plat::image::Color{0, 0, 0, 1}));
}

// A row that counts its colour updates.
class CountingCell : public BWTVTableViewCell {
 public:
  using BWTVTableViewCell::BWTVTableViewCell;
  void configureSubviews() override { ++configured; }
  void updateColors() override { ++updates; }
  int configured = 0, updates = 0;
};

TEST(TVTableCellTest, ConfiguredOnceAndRecolouredWhenTheStyleChanges) {
  // The count of 1 needs a call made after construction: called from the base's constructor,
  // configureSubviews() would not reach this override.
  auto cell = BWTVTableViewCell::create<CountingCell>();
  EXPECT_EQ(cell->configured, 1);
  EXPECT_EQ(std::string(BWTVTableViewCell::reuseIdentifier()), "BWTVTableViewCell");
  auto screen = std::make_shared<plat::ui::View>();
  screen->setOverrideInterfaceStyle(1);
  // The screen has its style before the row joins it, so the one update counted comes from the
  // move alone.
  screen->addSubview(cell);  // moved into another style
  EXPECT_EQ(cell->updates, 1);
  screen->setOverrideInterfaceStyle(1);  // no change
  EXPECT_EQ(cell->updates, 1);
  screen->setOverrideInterfaceStyle(2);
  EXPECT_EQ(cell->updates, 2);
}

TEST(TVTableCellTest, TheThinHeaderHasNoDecorations) {
  BWTVThinStyleSectionHeaderView header;
  EXPECT_EQ(BWTVThinStyleSectionHeaderView::height(), 100);
  EXPECT_EQ(BWTVThinStyleSectionHeaderView::font(), FontBWAdditions::bw_preferredFontForTextStyle("headline"));
  // The four getters share one check, which fails as soon as one of them is set.
  EXPECT_FALSE(header.thinTextLabel() || header.dividerBar() || header.blurMaskView() || header.backdropView());
  EXPECT_FALSE(header.contentView()->backgroundColor());
}

}  // namespace
