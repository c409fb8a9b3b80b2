/*
 * Checks the header's height, blur, insets and right-to-left mirroring, then the table wrapper and
 * the footer label. A header subclass lets each test choose the width class, and a small delegate
 * supplies fixed insets of 20. The tests call layoutSubviews themselves and compare frames
 * straight after, with the hairline worked out from the main display scale so the expected values
 * hold at different scales.
 */
#include "podcasts/Source/Classes/Views/BWSectionHeaderView.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/ui/LayoutDirection.h"

namespace {

using plat::image::Rect;
using plat::ui::SizeClass;

// Stands in for a header inside a regular or compact screen, which layout reads through
// traitCollection.
class SizedHeader : public BWSectionHeaderView {
 public:
  SizeClass horizontal = SizeClass::kRegular;
  const plat::ui::TraitCollection& traitCollection() const override {
    // Copies the main traits afresh each time and changes just the width class. The copy lives in
    // a mutable member because a const method must return a reference that outlasts the call.
    traits_ = plat::ui::TraitCollection::main();
    traits_.horizontalSizeClass = horizontal;
    return traits_;
  }

 private:
  mutable plat::ui::TraitCollection traits_;
};

class Insets : public BWSectionHeaderViewDelegate {
 public:
  std::optional<plat::ui::EdgeInsets> contentInsetsForSectionHeaderView(BWSectionHeaderView&) override {
    return plat::ui::EdgeInsets{0, 20, 0, 20};
  }
};

TEST(SectionHeader, HeightFromTheCapHeightOnThePixelGrid) {
  EXPECT_EQ(BWSectionHeaderView::heightForCapHeight(11.9, 2), 28);
  EXPECT_EQ(BWSectionHeaderView::heightForCapHeight(11.9, 1), 28);
  // At scale 2 the cap height becomes ceil(24.2) / 2 = 12.5, so the half point survives in 28.5.
  EXPECT_EQ(BWSectionHeaderView::heightForCapHeight(12.1, 2), 28.5);
  const double s = plat::ui::TraitCollection::main().displayScale;
  EXPECT_EQ(BWSectionHeaderView::height(),
            BWSectionHeaderView::heightForCapHeight(BWSectionHeaderView::font().capHeight(), s));
  BWSectionHeaderView header;
  EXPECT_EQ(header.sizeThatFits({300, 0}), (plat::image::Size{300, BWSectionHeaderView::height()}));
}

TEST(SectionHeader, BlurOnlyWhileFloatingWithoutATheme) {
  BWSectionHeaderView header;
  EXPECT_FALSE(header.showsBlur());
  header.setFloating(true);
  EXPECT_TRUE(header.showsBlur());
  // The first subview is the rearmost, so this checks that the blur lies behind the content.
  EXPECT_EQ(header.subviews().front(), header.backgroundView());
  EXPECT_EQ(header.backgroundView()->style(), 2010);
  // A theme afterwards keeps the blur until a floating flag is set again.
  header.setColorTheme(BWColorTheme{});
  EXPECT_TRUE(header.showsBlur());
  // The flag was already false and floating is still on. The call matters because it runs the blur
  // check again, and the theme now rules the blur out.
  header.setAlwaysFloating(false);
  EXPECT_FALSE(header.showsBlur());
  header.setColorTheme(std::nullopt);
  header.setAlwaysFloating(true);
  EXPECT_TRUE(header.showsBlur());
  // Both flags are on at this point, so the blur goes only if both are cleared.
  header.prepareForReuse();
  EXPECT_FALSE(header.showsBlur());
  EXPECT_FALSE(header.floating());
}

TEST(SectionHeader, DelegateInsetsAndTheDividerBySizeClass) {
  auto header = std::make_shared<SizedHeader>();
  // The local pointer keeps the delegate alive; the header holds it weakly.
  auto insets = std::make_shared<Insets>();
  header->setDelegate(insets);
  header->setFrame({{0, 0}, {400, 28}});
  header->layoutSubviews();
  const Rect label = header->textLabel()->frame();
  EXPECT_EQ(label.origin.x, 20);
  EXPECT_EQ(label.size.width, 360);
  const plat::ui::Font f = BWSectionHeaderView::font();
  // An upper bound rather than equality, because rounding to pixels may lift the capitals slightly
  // above 8.
  EXPECT_LE(label.origin.y + f.ascender() - f.capHeight(), 8.0);
  const double px = 1 / plat::ui::TraitCollection::main().displayScale;
  // A regular width insets the divider on both sides: 400 - 20 - 20 = 360.
  EXPECT_EQ(header->dividerBar()->frame(), (Rect{{20, 28 - px}, {360, px}}));
  header->horizontal = SizeClass::kCompact;
  header->layoutSubviews();
  // A compact width drops the right inset, so the divider is 400 - 20 = 380 wide and reaches the
  // edge.
  EXPECT_EQ(header->dividerBar()->frame(), (Rect{{20, 28 - px}, {380, px}}));
  header->setFloating(true);
  header->layoutSubviews();
  // Floating ignores the insets and the width class.
  EXPECT_EQ(header->dividerBar()->frame(), (Rect{{0, 28 - px}, {400, px}}));
}

TEST(SectionHeader, RightToLeftPlacesTheLabelAndDividerFromTheRight) {
  // The direction is shared by the whole process, so the last line of this test sets it back for
  // the tests that follow.
  plat::ui::setUserInterfaceLayoutDirection(plat::ui::LayoutDirection::kRightToLeft);
  auto header = std::make_shared<SizedHeader>();
  auto insets = std::make_shared<Insets>();
  header->setDelegate(insets);
  header->setFrame({{0, 0}, {400, 28}});
  header->layoutSubviews();
  const double px = 1 / plat::ui::TraitCollection::main().displayScale;
  // The delegate's 20 and 20: the label ends L before the right edge.
  EXPECT_EQ(header->textLabel()->frame().origin.x, 400 - 360 - 20);
  EXPECT_EQ(header->dividerBar()->frame(), (Rect{{20, 28 - px}, {360, px}}));
  header->horizontal = SizeClass::kCompact;
  header->layoutSubviews();
  // Mirrored, the compact divider reaches the left edge and stops 20 before the right one.
  EXPECT_EQ(header->dividerBar()->frame(), (Rect{{0, 28 - px}, {380, px}}));
  plat::ui::setUserInterfaceLayoutDirection(plat::ui::LayoutDirection::kLeftToRight);
}

TEST(SectionHeader, TableHeaderForwardsAndFooterAligns) {
  BWTableSectionHeaderView table("header");
  table.setText("Unplayed");
  EXPECT_EQ(table.text(), "Unplayed");
  BWColorTheme theme;
  theme.backgroundColor = plat::image::Color{0, 0, 0.4, 1};
  theme.primaryTextColor = plat::image::Color{1, 1, 1, 1};
  table.setColorTheme(theme);
  // The background colour lands on the wrapper's background view, while the text colour goes to
  // the inner header's label.
  EXPECT_EQ(table.backgroundView()->backgroundColor(), theme.backgroundColor);
  EXPECT_EQ(table.sectionHeaderView()->textLabel()->textColor(), *theme.primaryTextColor);
  table.setFloating(true);
  // Both the base class and the inner header must see the flag.
  EXPECT_TRUE(table.isFloating());
  EXPECT_TRUE(table.sectionHeaderView()->floating());

  BWGenericSettingsFooterLabelView footer(plat::ui::Font::system(20));
  footer.setFrame({{0, 0}, {400, 200}});
  footer.label()->setText("Downloads use the network.");
  footer.layoutSubviews();
  // Without top alignment the label takes the full 200 points of height, inset by 20 on each side.
  EXPECT_EQ(footer.label()->frame(), (Rect{{20, 0}, {360, 200}}));
  footer.setTopAlignLabel(true);
  footer.layoutSubviews();
  EXPECT_EQ(footer.label()->frame().origin, (plat::image::Point{20, 0}));
  // The exact height depends on the font, so the test only asks that the label shrinks well below
  // 200 without vanishing.
  EXPECT_LT(footer.label()->frame().size.height, 60);
  EXPECT_GT(footer.label()->frame().size.height, 0);
}

}  // namespace
