/*
 * Checks the button's pressed indicator: its alpha and animation when highlighting changes, and
 * where it is centred. The suite first writes an indicator image into a temporary main bundle, and
 * a manual clock lets the fade be sampled part way.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/RWForegroundTouchHighlightedButton.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <fstream>

#include "platform/clock/ManualClock.h"
#include "platform/image/Codec.h"
#include "platform/testing/MainBundle.h"
#include "platform/ui/UIClock.h"

namespace {

using namespace plat::ui;
using plat::image::makeRect;

// A plain white image of the given side. The drawing context is released before the bitmap is made
// into an image.
plat::image::ImageRef square(double side) {
  auto bm = plat::image::Bitmap::make(int(side), int(side));
  cairo_t* cr = cairo_create(bm->surface());
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_destroy(cr);
  return plat::image::Image::make(*bm);
}

class ForegroundTouchButtonTest : public ::testing::Test {
 protected:
  // The button looks its indicator up by name when constructed, so the file has to be in place
  // before any test builds one.
  static void SetUpTestSuite() {
    const auto bundle = plat::testing::makeMainBundle("rwfg");
    auto png = plat::image::encodePng(square(12)->bitmap());
    ASSERT_TRUE(png.ok());
    std::ofstream(bundle / "Resources" / "RWButtonPressedIndicator.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
  }
  plat::ManualClock clock_;
};

TEST_F(ForegroundTouchButtonTest, TheIndicatorShowsAtOnceAndFadesOutOverAQuarterSecond) {
  auto button = std::make_shared<RWForegroundTouchHighlightedButton>(makeRect(0, 0, 100, 60));
  const auto& indicator = button->foregroundTouchImageView();
  ASSERT_TRUE(indicator->image());
  // The size comes from the 12 by 12 image written above.
  EXPECT_EQ(indicator->frame().size, (plat::image::Size{12, 12}));
  EXPECT_EQ(indicator->alpha(), 0);
  EXPECT_FALSE(indicator->isUserInteractionEnabled());
  // The override ignores its argument, so the toolkit's glow stays off.
  button->setShowsTouchWhenHighlighted(true);
  EXPECT_FALSE(button->showsTouchWhenHighlighted());

  button->setHighlighted(true);
  EXPECT_EQ(indicator->alpha(), 1);
  EXPECT_TRUE(indicator->layer()->animationKeys().empty());
  button->setHighlighted(false);
  // The alpha itself drops to 0 at once; only the opacity animation on the layer takes 0.25 s.
  EXPECT_EQ(indicator->alpha(), 0);
  ASSERT_TRUE(indicator->layer()->animation("opacity"));
  EXPECT_EQ(indicator->layer()->animation("opacity")->duration, 0.25);
  clock_.advance(0.125);
  // Half way through the fade. The wide tolerance, 0.2 to 0.8, leaves the timing curve open.
  EXPECT_NEAR(indicator->layer()->presentation(UIClock::now()).opacity, 0.5, 0.3);
}

TEST_F(ForegroundTouchButtonTest, CentredOnTheHighlightedImageOrTheContent) {
  auto button = std::make_shared<RWForegroundTouchHighlightedButton>(makeRect(0, 0, 100, 60));
  // The right inset of 40 leaves a content width of 60, so the centre is at x = 30 and not at the
  // button's middle, 50.
  button->setContentEdgeInsets({0, 0, 0, 40});  // content (0, 0, 60, 60)
  button->layoutIfNeeded();
  EXPECT_EQ(button->foregroundTouchImageView()->center(), (plat::image::Point{30, 30}));
  // The last subview is the frontmost one.
  EXPECT_EQ(button->subviews().back(), button->foregroundTouchImageView());
  button->setImage(square(20), controlstate::kHighlighted);
  button->setContentEdgeInsets({0, 0, 0, 0});
  button->layoutIfNeeded();
  const auto r = button->imageRectForContentRect(button->contentRectForBounds(button->bounds()));
  EXPECT_EQ(button->foregroundTouchImageView()->center(),
            (plat::image::Point{r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2}));
}

}  // namespace
