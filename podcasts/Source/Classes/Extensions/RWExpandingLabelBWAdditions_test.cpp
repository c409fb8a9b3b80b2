/*
 * Sets fonts on a real label and reads them back, then checks the more button's touch insets and
 * frame against its own fitting size.
 */
#include "podcasts/Source/Classes/Extensions/RWExpandingLabelBWAdditions.h"

#include <gtest/gtest.h>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/RWExpandingLabel.h"
#include "podcasts/Source/Classes/Views/BWTouchInsetsButton.h"

namespace {

using A = RWExpandingLabelBWAdditions;

TEST(ExpandingLabelAdditions, FontMoreButtonAndLines) {
  auto label = plat::ui::View::make<RWExpandingLabel>(plat::image::Rect{{0, 0}, {300, 100}});
  label->setText(std::string("A description of the episode."));
  const plat::ui::Font font = plat::ui::Font::system(20);
  A::setFont(*label, font);
  EXPECT_EQ(A::font(*label), font);
  EXPECT_EQ(label->text(), "A description of the episode.");
  // Multiples of the font's own line height keep the check free of its metrics: 2.9 lines round
  // down to 2, and exactly 3 must stay 3.
  EXPECT_EQ(A::maximumNumberOfLinesThatFitHeight(*label, font.lineHeight() * 2.9), 2u);
  EXPECT_EQ(A::maximumNumberOfLinesThatFitHeight(*label, font.lineHeight() * 3), 3u);

  auto more = plat::ui::View::make<BWTouchInsetsButton>();
  more->setTitle("MORE", 0);
  // Installed before the call below, which does nothing without a button.
  label->setMoreButton(more);
  A::setMoreButtonFont(*label, plat::ui::Font::system(12, true));
  EXPECT_EQ(more->titleLabel()->font(), plat::ui::Font::system(12, true));
  EXPECT_EQ(more->touchInsets(), (plat::ui::EdgeInsets{-8, -8, -8, -8}));
  // Measured after the call, so with the new title font.
  const plat::image::Size fitted = more->sizeThatFits({0, 0});
  EXPECT_EQ(more->frame().size.width, fitted.width + 10);
  EXPECT_EQ(more->frame().size.height, fitted.height - 12);
}

}  // namespace
