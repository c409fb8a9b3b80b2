#include "podcasts/Source/Classes/Views/BWActivityIndicatorView.h"

#include <gtest/gtest.h>

namespace {

using Style = plat::ui::ActivityIndicatorView::Style;

TEST(ActivitySpinner, StylesAndTint) {
  EXPECT_EQ(BWActivityIndicatorView::withActivityIndicatorStyle(Style::kWhiteLarge)->style(), Style::kWhiteLarge);
  EXPECT_EQ(BWActivityIndicatorView::withActivityIndicatorStyle(Style::kGray)->style(), Style::kWhite);
  BWActivityIndicatorView spinner(7);
  EXPECT_EQ(spinner.style(), Style::kWhite);
  EXPECT_EQ(spinner.ownStyle(), 0);
  spinner.setTintColor(plat::image::Color{1, 0, 0, 1});
  EXPECT_EQ(spinner.color(), (plat::image::Color{1, 0, 0, 1}));
}

}  // namespace
