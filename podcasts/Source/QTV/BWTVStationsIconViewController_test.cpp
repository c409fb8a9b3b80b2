#include "podcasts/Source/QTV/BWTVStationsIconViewController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "platform/device/Hardware.h"

namespace {

double pixel(double v) {
  const double scale = plat::device::mainScreenScale();
  return std::round(v * scale) / scale;
}

// The icon follows the parent screen's height, not the pane's own: a pane
// shorter than the screen and moved down still puts the icon in the
// screen's vertical middle.
TEST(BWTVStationsIconViewController, IconSitsInThePaneCentreAndTheParentsVerticalMiddle) {
  struct Case {
    double paneWidth, paneHeight, screenHeight;
  } cases[] = {{1060, 600, 1080}, {1061, 1080, 1080}, {859, 300, 1081}};
  for (const Case& c : cases) {
    auto parent = std::make_shared<plat::ui::ViewController>();
    parent->view()->setFrame({{0, 0}, {1920, c.screenHeight}});
    auto icon = std::make_shared<BWTVStationsIconViewController>();
    parent->addChildViewController(icon);
    icon->view()->setFrame({{0, 95}, {c.paneWidth, c.paneHeight}});
    parent->view()->addSubview(icon->view());
    icon->didMoveToParentViewController(parent.get());
    icon->view()->layoutIfNeeded();

    auto image = icon->iconImageView();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->superview(), icon->view().get());
    EXPECT_EQ(image->center().x, pixel(c.paneWidth / 2)) << c.paneWidth;
    EXPECT_EQ(image->center().y, pixel(c.screenHeight / 2)) << c.screenHeight;
  }
}

TEST(BWTVStationsIconViewController, TheIconIsTheFadedLargeStationImage) {
  auto icon = std::make_shared<BWTVStationsIconViewController>();
  EXPECT_FALSE(icon->iconImageView());
  icon->view();
  auto image = icon->iconImageView();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->imageName(), "large_station_icon");
  EXPECT_DOUBLE_EQ(image->alpha(), 0.3);
  // Alone, without a parent, it centres in its own view.
  icon->view()->setFrame({{0, 0}, {400, 300}});
  icon->view()->layoutIfNeeded();
  EXPECT_EQ(image->center().x, pixel(200));
  EXPECT_EQ(image->center().y, pixel(150));
}

}  // namespace
