// The focus-lift tile: depth and scale, selection and its durations, the
// tilt against rotations computed here, the shared shadow path, the
// filters, and the low graphics class's plain paths.
#include "podcasts/Source/QTV/BWTVFloatingView.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "platform/clock/ManualClock.h"
#include "platform/image/Bitmap.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIClock.h"
#include "platform/ui/Window.h"
#include "podcasts/Source/Classes/Views/BWViewsTestSupport.h"

namespace {

using plat::image::Rect;
using plat::ui::Transform3D;

// Row-vector rotations about x and y, written out.
Transform3D aboutX(double a) {
  // Only the y and z entries are written, so the rest relies on a default Transform3D being the
  // identity. With points as rows on the left, (0, 1, 0) becomes row 1, (0, cos a, sin a): a
  // positive angle turns y towards z.
  Transform3D t;
  t.m[1][1] = std::cos(a);
  t.m[1][2] = std::sin(a);
  t.m[2][1] = -std::sin(a);
  t.m[2][2] = std::cos(a);
  return t;
}
// Here (0, 0, 1) becomes (sin a, 0, cos a), so a positive angle turns z towards x. The minus sign
// therefore sits in row 0, not in row 2 as the pattern of aboutX might suggest.
Transform3D aboutY(double a) {
  Transform3D t;
  t.m[0][0] = std::cos(a);
  t.m[0][2] = -std::sin(a);
  t.m[2][0] = std::sin(a);
  t.m[2][2] = std::cos(a);
  return t;
}
// With row vectors the left factor acts first: times(aboutY(p), aboutX(q)) turns about y and then
// about x. Swapping the arguments gives another matrix once both angles are non-zero.
Transform3D times(const Transform3D& a, const Transform3D& b) {
  Transform3D r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      // The sum needs a zeroed cell, because a new Transform3D has ones on its diagonal.
      r.m[i][j] = 0;
      for (int k = 0; k < 4; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
    }
  return r;
}
void expectNear(const Transform3D& got, const Transform3D& want) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(got.m[i][j], want.m[i][j], 1e-12) << i << "," << j;
}
// The transform of a dumped view, by its rows.
Transform3D dumped(const plat::ValueRef& node) {
  // A node without a "transform" entry reads as the identity, so an absent entry and an untilted
  // view look the same to the caller.
  Transform3D t;
  if (auto rows = node->entry("transform"))
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) rows->elements()[size_t(r)]->elements()[size_t(c)]->numberAs(t.m[r][c]);
  return t;
}
// Gives -1 when nothing is animating under the key, so a missing animation fails a comparison with
// any expected duration.
double animationSeconds(const plat::ui::Layer& layer, const char* key) {
  auto a = layer.animation(key);
  return a ? a->duration : -1;
}

// Puts a 300 by 200 tile in the main screen's window, under a clock that the tests move by hand.
// Screen::main() outlives a single test, so TearDown has to take the tile out again, or later
// dumps and snapshots would include it.
class FloatingViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tile = std::make_shared<BWTVFloatingView>(plat::image::makeRect(100, 100, 300, 200));
    plat::ui::Screen::main().window()->addSubview(tile);
    // The content view is made on first use, so it is asked for before the layout pass that should
    // place it.
    tile->contentView();
    tile->layoutIfNeeded();
  }
  void TearDown() override { tile->removeFromSuperview(); }
  plat::ManualClock clock;
  std::shared_ptr<BWTVFloatingView> tile;
};

TEST_F(FloatingViewTest, ItsViewsDepthAndScale) {
  ASSERT_FALSE(tile->lowGraphicsQuality());
  const auto& subs = tile->subviews();
  ASSERT_EQ(subs.size(), 3u);
  EXPECT_EQ(subs[0], tile->shadowView());
  EXPECT_EQ(subs[1], tile->highlightView());
  EXPECT_EQ(subs[2], tile->containerView());
  EXPECT_EQ(tile->contentView()->superview(), tile->containerView().get());
  // This entry makes w = 1 - z / 1000. At the default depth of 20 a layer is drawn 1000 / 980,
  // about 1.02 times, its size.
  EXPECT_EQ(tile->layer()->model().sublayerTransform.m[2][3], -0.001);
  EXPECT_FALSE(tile->canBecomeFocused());
  EXPECT_EQ(tile->zDepth(), 20);
  EXPECT_EQ(tile->scrollDirection(), INT64_MAX);
  EXPECT_EQ(tile->cornerRadius(), 5);
  EXPECT_FALSE(tile->backgroundColor());
  tile->setScaleFactor(1.5);  // out of range: nothing
  EXPECT_EQ(tile->zDepth(), 20);
  // The depth is solved from the factor: 1000 - 1000 / 1.25 = 200.
  tile->setScaleFactor(1.25);
  EXPECT_NEAR(tile->zDepth(), 200, 1e-9);
  EXPECT_NEAR(tile->scaleFactor(), 1.25, 1e-12);
  tile->setSelected(true);
  EXPECT_NEAR(tile->containerView()->layer()->model().zPosition, 200, 1e-9);
  EXPECT_NEAR(tile->shadowView()->layer()->model().zPosition, 200, 1e-9);
  // Scaling backwards shifts the whole range behind the tile's plane: selected rests at 0 and
  // unselected at -zDepth, where the normal mode has zDepth for the selected state.
  tile->setScalesBackwards(true);
  EXPECT_EQ(tile->containerView()->layer()->model().zPosition, 0);
  tile->setSelected(false);
  EXPECT_NEAR(tile->highlightView()->zPosition(), -200, 1e-9);
}

TEST_F(FloatingViewTest, SelectionAnimatesForItsDurationsAndAppliesTheFilters) {
  tile->setSelectedAnimated(true, true);
  EXPECT_TRUE(tile->animatingSelection());
  EXPECT_DOUBLE_EQ(animationSeconds(*tile->containerView()->layer(), "zPosition"), 0.2);
  // The model holds the end values as soon as the animation starts, so filters, alphas and opacity
  // can be checked without moving the clock.
  const auto& filters = tile->containerView()->layer()->model().filters;
  ASSERT_EQ(filters.size(), 1u);
  EXPECT_EQ(filters[0].name, "saturation");
  EXPECT_DOUBLE_EQ(filters[0].amount, 1.2);
  EXPECT_EQ(tile->highlightView()->alpha(), 1);
  EXPECT_EQ(tile->shadowView()->alpha(), 1);
  // Content is not opaque by default, so a mask with "destinationOut" cuts the shadow away where
  // it would show through the content.
  ASSERT_TRUE(tile->shadowMaskLayer());
  EXPECT_EQ(tile->shadowMaskLayer()->model().compositingFilter, "destinationOut");
  EXPECT_EQ(tile->shadowMaskLayer()->model().opacity, 1);
  // The selection takes 0.2 seconds; 0.3 is past its end, so the animating flag must have been
  // cleared.
  clock.advance(0.3);
  EXPECT_FALSE(tile->animatingSelection());
  tile->setSelectedAnimated(false, true);
  EXPECT_DOUBLE_EQ(animationSeconds(*tile->containerView()->layer(), "zPosition"), 0.5);
  EXPECT_TRUE(tile->containerView()->layer()->model().filters.empty());
  // Selected again at once: from what shows now, not from the model.
  clock.advance(0.25);
  // Halfway through the 0.5 second return, the presentation value lies strictly between 0 and 20,
  // while the model already holds the end value. The new animation must start from this value or
  // the tile would jump.
  const double shown = tile->containerView()->layer()->presentation(plat::ui::UIClock::now()).zPosition;
  ASSERT_GT(shown, 0);
  ASSERT_LT(shown, 20);
  tile->setSelectedAnimated(true, true);
  auto a = tile->containerView()->layer()->animation("zPosition");
  ASSERT_TRUE(a);
  EXPECT_NEAR(a->values.front()[0], shown, 1e-9);
  // A repeated value does nothing.
  tile->setSelectedAnimated(true, true);
  // Compares the animation object itself, since an equal duration would not show that it had been
  // left running untouched.
  EXPECT_EQ(tile->containerView()->layer()->animation("zPosition"), a);
}

TEST_F(FloatingViewTest, TheTiltFollowsTheFocusDirectionAsRotationsComputedHere) {
  tile->setEnableFocusDirection(true);
  tile->setSelected(true);
  // Each axis is clamped to -1 ... 1, so (3, -7) is kept as (1, -1).
  tile->setFocusDirection({3, -7});
  EXPECT_EQ(tile->focusDirection(), (plat::image::Point{1, -1}));
  // With the default scroll direction both axes tilt: x turns about y by -0.2 per unit, then y
  // turns about x by +0.2 per unit. For (1, -1) both angles are -0.2 radians.
  const Transform3D both = times(aboutY(1 * -0.2), aboutX(-1 * 0.2));
  expectNear(tile->containerView()->transform(), both);
  expectNear(tile->shadowView()->transform(), both);
  expectNear(tile->highlightView()->transform(), both);
  // The dump shows the same sixteen numbers.
  auto dump = plat::ui::Screen::main().dump();
  // Depth-first search for the first tile in the dump, null when there is none. It is a
  // std::function because the lambda has to call itself.
  std::function<plat::ValueRef(const plat::ValueRef&)> find = [&](const plat::ValueRef& n) -> plat::ValueRef {
    if (auto c = n->entry("class"); c && c->str() == "BWTVFloatingView") return n;
    if (auto subs = n->entry("subviews"))
      for (const auto& s : subs->elements())
        if (auto f = find(s)) return f;
    return nullptr;
  };
  auto node = find(dump->entry("window"));
  ASSERT_TRUE(node);
  expectNear(dumped(node->entry("subviews")->elements()[2]), both);
  EXPECT_TRUE(node->entry("sublayerTransform"));
  // Changes under 2^-23 are ignored.
  tile->setFocusDirection({1, -1 + std::ldexp(1.0, -24)});
  EXPECT_EQ(tile->focusDirection(), (plat::image::Point{1, -1}));
  // One axis by the scroll direction.
  const struct {
    int64_t direction;
    plat::image::Point focus;
    Transform3D want;
  } cases[] = {{0, {0.5, 0.25}, aboutX(0.25 * -0.2)}, {1, {0.5, 0.25}, aboutY(0.5 * 0.2)}};
  // With one axis the signs are the reverse of the two-axis case. Direction 0 uses only y, 0.25 *
  // -0.2 = -0.05 radians about x; direction 1 uses only x, 0.5 * 0.2 = 0.1 radians about y.
  for (const auto& c : cases) {
    tile->setScrollDirection(c.direction);
    // Both cases use the same focus point. Without this reset the second would count as no change,
    // and the tilt of the first would stay.
    tile->setFocusDirection({0, 0});
    tile->setFocusDirection(c.focus);
    expectNear(tile->containerView()->transform(), c.want);
  }
  // Animated over 0.1 s whatever the flag.
  tile->setFocusDirectionAnimated({-0.5, 0.5}, false);
  EXPECT_DOUBLE_EQ(animationSeconds(*tile->containerView()->layer(), "transform"), 0.1);
}

TEST_F(FloatingViewTest, TheTiltWaitsDuringASelectionAnimation) {
  tile->setEnableFocusDirection(true);
  tile->setSelectedAnimated(true, true);
  tile->setFocusDirection({1, 0});
  EXPECT_EQ(tile->focusDirection(), (plat::image::Point{1, 0}));  // stored
  EXPECT_TRUE(tile->containerView()->transform().isIdentity());   // not applied
  clock.advance(0.3);
  EXPECT_TRUE(tile->containerView()->transform().isIdentity());  // waits for the next change
  // The value has to differ from the stored (1, 0), as a repeat would be ignored and the tile
  // would stay flat.
  tile->setFocusDirection({0.5, 0});
  expectNear(tile->containerView()->transform(), times(aboutY(0.5 * -0.2), aboutX(0)));
}

TEST_F(FloatingViewTest, EqualShadowSizesShareOneCachedPath) {
  // Same size at another origin: the position in the window must not affect the cache.
  auto other = std::make_shared<BWTVFloatingView>(plat::image::makeRect(500, 100, 300, 200));
  plat::ui::Screen::main().window()->addSubview(other);
  other->layoutIfNeeded();
  const auto path = tile->shadowView()->layer()->model().shadowPath;
  ASSERT_TRUE(path);
  // Compares the pointers, so this proves that one path is shared, not just that two are equal.
  EXPECT_EQ(other->shadowView()->layer()->model().shadowPath, path);
  // The rectangle grown by 25 on every side, with the corner radius.
  EXPECT_EQ(path->rect, plat::image::makeRect(-25, -25, 350, 250));
  EXPECT_EQ(path->cornerRadius, 5);
  // The radius is part of the cache key, so the same size with radius 8 gets a path of its own.
  other->setCornerRadius(8);
  other->layoutIfNeeded();
  EXPECT_NE(other->shadowView()->layer()->model().shadowPath, path);
  // Opaque content needs no cut-out.
  other->setContentOpaque(true);
  EXPECT_FALSE(other->shadowMaskLayer());
  other->setShadowEnabled(false);
  // Turning the shadow off drops the view itself; callers of shadowView() must expect null.
  EXPECT_FALSE(other->shadowView());
  other->removeFromSuperview();
}

class LowGraphicsFloatingViewTest : public ::testing::Test {
 protected:
  // The graphics class is read when a tile is made, so this answer has to be in place first. The
  // tile is therefore made in the test body.
  bw_testing::DeviceAnswers device_{{{"DeviceGraphicsQuality", 10}}};
  plat::ManualClock clock;
};

TEST_F(LowGraphicsFloatingViewTest, TheLowClassKeepsOnlyDepthAndColour) {
  auto tile = std::make_shared<BWTVFloatingView>(plat::image::makeRect(0, 0, 300, 200));
  plat::ui::Screen::main().window()->addSubview(tile);
  ASSERT_TRUE(tile->lowGraphicsQuality());
  EXPECT_FALSE(tile->shadowView());
  EXPECT_FALSE(tile->containerView());
  EXPECT_FALSE(tile->highlightView());
  EXPECT_EQ(tile->cornerRadius(), 0);
  EXPECT_EQ(tile->selectedBackgroundColor(), (plat::image::Color{0.5, 0.5, 0.5, 1}));
  const auto& content = tile->contentView();
  EXPECT_EQ(content->superview(), tile.get());
  EXPECT_STREQ(content->className(), "_BWTVKTSpecialAnimatingView");
  tile->setFloatingBackgroundColor(plat::image::Color{0, 0, 1, 1});
  tile->setSelectedAnimated(true, true);
  EXPECT_DOUBLE_EQ(animationSeconds(*content->layer(), "zPosition"), 0.2);
  EXPECT_EQ(content->backgroundColor(), (plat::image::Color{0.5, 0.5, 0.5, 1}));
  clock.advance(0.3);
  tile->setSelectedAnimated(false, true);
  // The return takes 0.3 seconds here against 0.5 in the full class; the way in is 0.2 in both.
  EXPECT_DOUBLE_EQ(animationSeconds(*content->layer(), "zPosition"), 0.3);
  EXPECT_EQ(content->backgroundColor(), (plat::image::Color{0, 0, 1, 1}));
  tile->setEnableFocusDirection(true);
  tile->setFocusDirection({1, 1});
  // The direction is not even stored, unlike during a selection animation, where it is kept but
  // not applied.
  EXPECT_EQ(tile->focusDirection(), (plat::image::Point{0, 0}));  // no tilt at all
  tile->removeFromSuperview();
}

}  // namespace

namespace {

// A selected tile on screen against the same picture drawn here with Cairo:
// its content lifted by the perspective (1000 / (1000 - zDepth) about the
// tile's centre), with rounded corners.
TEST_F(FloatingViewTest, ASelectedTilesSnapshotMatchesAReferenceDrawnFromItsFrames) {
  // A shadow or the saturation filter would change pixels that the plain reference does not model.
  tile->setShadowEnabled(false);
  tile->setAppliesContentFilters(false);
  tile->contentView()->setBackgroundColor(plat::image::Color{0.8, 0.1, 0.1, 1});
  // Selected without animation, so the snapshot shows the final depth.
  tile->setSelected(true);
  tile->layoutIfNeeded();
  auto shot = plat::ui::Screen::main().snapshot();
  ASSERT_TRUE(shot.ok());
  // The reference: black, then the lifted rounded rectangle.
  const Rect f = tile->frame();
  const double s = tile->scaleFactor();
  const double cx = f.origin.x + f.size.width / 2, cy = f.origin.y + f.size.height / 2;
  auto reference = plat::image::Bitmap::make(shot->width(), shot->height());
  ASSERT_TRUE(reference.ok());
  cairo_t* cr = cairo_create(reference->surface());
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  // The path is drawn around the origin, so the scale grows it about the tile's centre, corner
  // radius included: 5 becomes about 5.1.
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, s, s);
  const double w = f.size.width, h = f.size.height, r = 5;
  cairo_new_sub_path(cr);
  cairo_arc(cr, w / 2 - r, -h / 2 + r, r, -M_PI / 2, 0);
  cairo_arc(cr, w / 2 - r, h / 2 - r, r, 0, M_PI / 2);
  cairo_arc(cr, -w / 2 + r, h / 2 - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, -w / 2 + r, -h / 2 + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 0.8, 0.1, 0.1);
  cairo_fill(cr);
  cairo_destroy(cr);
  // Cairo's pending drawing must reach the pixel memory before pixelARGB reads it.
  reference->flush();
  // Away from the anti-aliased edge, every pixel agrees.
  int compared = 0;
  for (int y = int(f.origin.y) - 20; y < int(f.origin.y + f.size.height) + 20; y += 3)
    for (int x = int(f.origin.x) - 20; x < int(f.origin.x + f.size.width) + 20; x += 3) {
      // Signed distances from the lifted edges, negative inside. The -8 leaves out a square at
      // each corner larger than the rounded part.
      const double dx = std::fabs(x + 0.5 - cx) - w * s / 2, dy = std::fabs(y + 0.5 - cy) - h * s / 2;
      if (std::fabs(dx) < 2 || std::fabs(dy) < 2 || (dx > -8 && dy > -8)) continue;  // edges and corners
      const uint32_t got = shot->pixelARGB(x, y), want = reference->pixelARGB(x, y);
      for (int shift = 0; shift < 32; shift += 8)
        ASSERT_NEAR(double((got >> shift) & 0xFF), double((want >> shift) & 0xFF), 2) << x << "," << y;
      ++compared;
    }
  // Guards against the skips leaving nothing to compare.
  EXPECT_GT(compared, 1000);
  // The lift shows: just outside the tile's own frame the content is drawn.
  EXPECT_GT((shot->pixelARGB(int(f.origin.x) - 1, int(cy)) >> 16) & 0xFF, 150u);
  EXPECT_GT((reference->pixelARGB(int(f.origin.x) - 1, int(cy)) >> 16) & 0xFF, 150u);
}

}  // namespace
