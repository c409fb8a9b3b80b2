/*
 * Checks how the spinner's styles are mapped and that its colour follows the tint, whether set on
 * the spinner or on the view holding it.
 */
#include "podcasts/Source/Classes/Views/BWActivityIndicatorView.h"

#include <gtest/gtest.h>

namespace {

using Style = plat::ui::ActivityIndicatorView::Style;

TEST(ActivitySpinner, StylesAndTint) {
  EXPECT_EQ(BWActivityIndicatorView::withActivityIndicatorStyle(Style::kWhiteLarge)->style(), Style::kWhiteLarge);
  EXPECT_EQ(BWActivityIndicatorView::withActivityIndicatorStyle(Style::kGray)->style(), Style::kWhite);
  // Any number but 1 gives the small style. The number only picks the style, so ownStyle still
  // reads 0.
  BWActivityIndicatorView spinner(7);
  EXPECT_EQ(spinner.style(), Style::kWhite);
  EXPECT_EQ(spinner.ownStyle(), 0);
  EXPECT_EQ(spinner.color(), plat::ui::kDefaultTintColor);
  spinner.setTintColor(plat::image::Color{1, 0, 0, 1});
  EXPECT_EQ(spinner.color(), (plat::image::Color{1, 0, 0, 1}));
  // Unset, it follows the tint of the view it is in.
  auto holder = plat::ui::View::make<plat::ui::View>();
  holder->setTintColor(plat::image::Color{0, 1, 0, 1});
  auto inner = plat::ui::View::make<BWActivityIndicatorView>(1);
  // The spinner was made before it had a parent, so joining the holder must itself bring the
  // colour up to date.
  holder->addSubview(inner);
  EXPECT_EQ(inner->color(), (plat::image::Color{0, 1, 0, 1}));
  // A later change on the holder must reach the spinner too.
  holder->setTintColor(plat::image::Color{0, 0, 1, 1});
  EXPECT_EQ(inner->color(), (plat::image::Color{0, 0, 1, 1}));
}

}  // namespace
