/*
 * These tests run the view helpers on small, real views and check what can be observed afterwards:
 * rendered pixels, snapshot bytes, log text, layer properties and search results. Each test builds
 * its own views, so no view passes from one test to another. The full-screen test also borrows the
 * main screen's window, which outlives the test, and takes its views out again before it ends.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/ViewRWAdditions.h"

#include <gtest/gtest.h>

#include "platform/ui/Label.h"
#include "platform/ui/LayerRenderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIClock.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"

namespace {

using plat::image::makeRect;
using plat::ui::View;
using V = ViewRWAdditions;

// A pixel is packed as 0xAARRGGBB, so shifting right by 24 leaves the alpha alone: 0 for clear,
// 0xFF for opaque.
uint32_t alphaAt(const plat::image::Bitmap& bm, int x, int y) { return bm.pixelARGB(x, y) >> 24; }

TEST(ViewRWAdditionsTest, RoundedCornersAreOnlyTheChosenOnes) {
  struct Case {
    // Corner bits joined with |, for example kTopLeft | kBottomRight = 1 | 8 = 9. The four flags
    // spell out the same choice corner by corner, so a swapped bit shows up as a mismatch.
    unsigned corners;
    bool topLeft, topRight, bottomLeft, bottomRight;  // rounded
  };
  for (const Case& c :
       {Case{V::kTopLeft | V::kBottomRight, true, false, false, true}, Case{0, false, false, false, false},
        Case{V::kTopRight | V::kBottomLeft, false, true, true, false}}) {
    auto v = std::make_shared<View>(makeRect(0, 0, 40, 40));
    v->setBackgroundColor(plat::image::Color{1, 0, 0, 1});
    V::setRoundedCornersRadius(*v, c.corners, 10);
    auto bm = plat::ui::LayerRenderer::renderToBitmap(*v->layer(), {40, 40}, 1, plat::ui::UIClock::now());
    ASSERT_TRUE(bm.ok());
    // With radius 10 the arc's centre is at (10, 10). The middle of pixel (0, 0) is about 13.4
    // away from it, outside the arc, so a rounded corner is fully clear there while a square one
    // keeps the opaque red. The comparison works both ways, so a corner rounded without being
    // asked for fails too.
    EXPECT_EQ(alphaAt(*bm, 0, 0) == 0, c.topLeft) << c.corners;
    EXPECT_EQ(alphaAt(*bm, 39, 0) == 0, c.topRight) << c.corners;
    EXPECT_EQ(alphaAt(*bm, 0, 39) == 0, c.bottomLeft) << c.corners;
    EXPECT_EQ(alphaAt(*bm, 39, 39) == 0, c.bottomRight) << c.corners;
    EXPECT_EQ(alphaAt(*bm, 20, 20), 0xFFu);
  }
}

TEST(ViewRWAdditionsTest, SnapshotsGiveAlphaLastBytesOrNothingForAnEmptyView) {
  // The width of 3.7 is fractional on purpose: the bitmap holds whole points, so 3 columns are
  // expected, not 4.
  auto v = std::make_shared<View>(makeRect(0, 0, 3.7, 2));
  v->setBackgroundColor(plat::image::Color{1, 0.5, 0, 0.5});
  const auto shot = V::snapshotVqBytes(*v);
  ASSERT_EQ(shot.width, 3);
  ASSERT_EQ(shot.height, 2);
  ASSERT_EQ(shot.bytes.size(), 3u * 2u * 4u);
  // Red, green, blue premultiplied by the alpha, then the alpha.
  EXPECT_NEAR(shot.bytes[0], 128, 1);
  // Green is 0.5 and alpha 0.5, so the premultiplied byte is 0.5 × 0.5 × 255 = 63.75, about 64.
  // Unpremultiplied it would be near 128.
  EXPECT_NEAR(shot.bytes[1], 64, 1);
  EXPECT_EQ(shot.bytes[2], 0);
  EXPECT_NEAR(shot.bytes[3], 128, 1);
  ASSERT_TRUE(shot.image);
  EXPECT_EQ(shot.image->scale(), 1);
  // The view is one flat colour, so the last pixel must equal the first. A wrong row length or
  // byte order in the image made from the bytes would break this.
  EXPECT_EQ(shot.image->bitmap().pixelARGB(2, 1), shot.image->bitmap().pixelARGB(0, 0));

  const auto screen = V::imageSnapshot(*v);
  ASSERT_TRUE(screen);
  EXPECT_NEAR(screen->size().height, 2, 1e-9);
  auto flat = std::make_shared<View>(makeRect(0, 0, 50, 0));
  // The capture has to start before the snapshot call, since the log line is written during that
  // call.
  rw_testing::StdoutCapture caught(::testing::TempDir() + "/snapshot_log.txt");
  EXPECT_EQ(V::imageSnapshot(*flat), nullptr);
  const std::string log = caught.text();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_NE(log.find("Snapshotting a VQSizeZero view: <View: "), std::string::npos) << log;
}

TEST(ViewRWAdditionsTest, ARotatedFullScreenCountsOutsideAWindowOrWhenTold) {
  const auto screen = plat::ui::Screen::main().bounds().size;
  // Width and height are swapped, giving the size of the screen turned by a quarter.
  auto turned = std::make_shared<View>(makeRect(0, 0, screen.height, screen.width));
  EXPECT_TRUE(V::isViewSizeFullScreenInWindowIgnoreInWindowCheck(*turned, nullptr, false));
  EXPECT_TRUE(V::isViewSizeFullScreenInWindowIgnoreInWindowCheck(*turned, nullptr, true));
  auto window = plat::ui::Screen::main().window();
  window->addSubview(turned);
  // Once the view is in a window, the turned size no longer counts unless the caller passes true
  // to ignore that check.
  EXPECT_FALSE(V::isViewSizeFullScreenInWindowIgnoreInWindowCheck(*turned, nullptr, false));
  EXPECT_TRUE(V::isViewSizeFullScreenInWindowIgnoreInWindowCheck(*turned, nullptr, true));
  EXPECT_FALSE(V::isViewSizeFullScreenInWindowIgnoreInWindowCheck(*turned, window.get(), false));
  turned->removeFromSuperview();
  auto full = std::make_shared<View>(makeRect(0, 0, screen.width, screen.height));
  window->addSubview(full);
  EXPECT_TRUE(V::isViewSizeFullScreenInWindowIgnoreInWindowCheck(*full, window.get(), false));
  // Halving by a transform changes the frame but not the bounds, which tells apart the two ways of
  // measuring: with a window given, and without.
  full->setTransform(plat::ui::Transform3D::scale(0.5, 0.5));
  EXPECT_FALSE(V::isViewSizeFullScreenInWindowIgnoreInWindowCheck(*full, window.get(), false));  // as it shows
  EXPECT_TRUE(V::isViewSizeFullScreenInWindowIgnoreInWindowCheck(*full, nullptr, false));        // by its bounds
  full->removeFromSuperview();
}

TEST(ViewRWAdditionsTest, SearchesPreferDirectSubviewsAndFindAncestors) {
  auto root = std::make_shared<View>();
  auto holder = std::make_shared<View>();
  auto deep = std::make_shared<plat::ui::Label>();
  auto direct = std::make_shared<plat::ui::Label>();
  root->addSubview(holder);
  holder->addSubview(deep);
  root->addSubview(direct);
  // The holder is added first, so a plain depth-first walk would reach `deep` before `direct`.
  // Getting `direct` shows that the direct subviews are all tried before any of their trees.
  EXPECT_EQ(V::subviewOfClass(*root, "Label"), direct);
  EXPECT_EQ(V::subviewOfClass(*holder, "Label"), deep);
  EXPECT_EQ(V::subviewOfClass(*root, "View"), holder);  // a subclass counts
  EXPECT_EQ(V::subviewOfClass(*root, "Button"), nullptr);
  // Both the holder and the root are of class View; the nearest one is expected.
  EXPECT_EQ(V::ancestorOfClass(*deep, "View"), holder.get());
  // `deep` is itself a Label, so null here shows that the search starts at the superview.
  EXPECT_EQ(V::ancestorOfClass(*deep, "Label"), nullptr);

  V::setDebugingBorderColor(*root, plat::image::Color{0, 1, 0, 1});
  EXPECT_EQ(root->layer()->model().borderWidth, 1);
  EXPECT_EQ(V::debugingBorderColor(*root), (plat::image::Color{0, 1, 0, 1}));
  V::setDebugingBorderColor(*root, std::nullopt);
  EXPECT_EQ(V::debugingBorderColor(*root), std::nullopt);
  V::debugHighlightViewBlue(*root);
  EXPECT_EQ(root->layer()->model().borderWidth, 2);
  EXPECT_EQ(root->backgroundColor(), (plat::image::Color{0, 0, 1, 0.3}));
  V::attachPopUpAnimation(*root);
  auto popup = root->layer()->animation("popup");
  ASSERT_TRUE(popup);
  EXPECT_EQ(popup->keyTimes, (std::vector<double>{0, 0.5, 0.9, 1}));
  // The second key value belongs to key time 0.5, halfway through, where the scale overshoots to
  // 1.2.
  EXPECT_EQ(popup->values.at(1).at(0), 1.2);
  EXPECT_FALSE(popup->removedOnCompletion);
}

}  // namespace
