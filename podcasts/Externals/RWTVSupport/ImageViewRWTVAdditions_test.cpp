/*
 * Checks the growth of an image view against frames computed independently from the growth
 * constant. Each case takes one view through the whole cycle of resting, grown and back, so state
 * left behind by the growth would show at the end.
 */
#include "podcasts/Externals/RWTVSupport/ImageViewRWTVAdditions.h"

#include <gtest/gtest.h>

#include "platform/ui/ImageView.h"

namespace {

using plat::image::Rect;
constexpr double k = kRWImageViewFocusedDimensionIncreaseDividedByTwo;

TEST(ImageViewRWTVAdditions, TheFocusedFrameIsTheFrameGrownOnEverySideAndGrowthTakesIt) {
  struct Case {
    Rect frame;
  } cases[] = {{{{0, 0}, {308, 308}}}, {{{90, 40}, {308, 308}}}, {{{10.5, 3}, {640, 360}}}};
  for (const Case& c : cases) {
    plat::ui::ImageView view(c.frame);
    // Worked example: (90, 40) with 308 × 308 becomes (68, 18) with 352 × 352.
    const Rect grown{{c.frame.origin.x - k, c.frame.origin.y - k},
                     {c.frame.size.width + 2 * k, c.frame.size.height + 2 * k}};
    EXPECT_EQ(ImageViewRWTVAdditions::rw_focusedFrame(view), grown);
    ImageViewRWTVAdditions::rw_setFocusedGrowth(view, true);
    EXPECT_TRUE(ImageViewRWTVAdditions::rw_isFocusedGrowth(view));
    // Grown, the frame is the focused frame, bounds and centre stay, and the
    // focused frame does not grow again.
    const Rect f = view.frame();
    // A tolerance is needed because the grown frame comes from multiplying by a quotient such as
    // 352 / 308, which may round.
    EXPECT_NEAR(f.origin.x, grown.origin.x, 1e-9);
    EXPECT_NEAR(f.origin.y, grown.origin.y, 1e-9);
    EXPECT_NEAR(f.size.width, grown.size.width, 1e-9);
    EXPECT_NEAR(f.size.height, grown.size.height, 1e-9);
    EXPECT_EQ(view.bounds().size, c.frame.size);
    EXPECT_EQ(ImageViewRWTVAdditions::rw_focusedFrame(view), grown);
    ImageViewRWTVAdditions::rw_setFocusedGrowth(view, false);
    EXPECT_FALSE(ImageViewRWTVAdditions::rw_isFocusedGrowth(view));
    // Exact equality holds here, since shrinking sets the identity transform rather than dividing
    // the scale out.
    EXPECT_EQ(view.frame(), c.frame);
  }
}

// A view made without a frame has no size to scale from, so the request to grow must leave its
// transform at the identity.
TEST(ImageViewRWTVAdditions, AnEmptyViewDoesNotGrow) {
  plat::ui::ImageView view;
  ImageViewRWTVAdditions::rw_setFocusedGrowth(view, true);
  EXPECT_FALSE(ImageViewRWTVAdditions::rw_isFocusedGrowth(view));
}

}  // namespace
