/*
 * Runs one 100 by 40 button through a table of insets and points, setting the insets anew before
 * each hit test.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/RWTouchInsetsButton.h"

#include <gtest/gtest.h>

namespace {

TEST(TouchInsetsButtonTest, InsetsMoveTheTouchArea) {
  struct Case {
    plat::ui::EdgeInsets insets;
    plat::image::Point point;
    bool inside;
  };
  // Insets of -8 stretch the area to x -8..108 and y -8..48; insets of 5 shrink it to x 5..95, so
  // 97 is outside.
  const Case cases[] = {
      {{0, 0, 0, 0}, {0, 0}, true},        {{0, 0, 0, 0}, {-1, 5}, false},
      {{-8, -8, -8, -8}, {-7.5, -7.5}, true}, {{-8, -8, -8, -8}, {107, 47}, true},
      {{-8, -8, -8, -8}, {108.5, 20}, false}, {{5, 5, 5, 5}, {2, 20}, false},
      {{5, 5, 5, 5}, {50, 20}, true},      {{5, 5, 5, 5}, {97, 20}, false},
  };
  auto button = std::make_shared<RWTouchInsetsButton>(plat::image::makeRect(0, 0, 100, 40));
  for (const auto& c : cases) {
    button->setTouchInsets(c.insets);
    EXPECT_EQ(button->pointInside(c.point), c.inside) << c.point.x << "," << c.point.y;
  }
}

}  // namespace
