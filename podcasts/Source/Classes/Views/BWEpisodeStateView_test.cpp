/*
 * Checks the icon view through its public interface: bits after each status, order and geometry of
 * the shown icons, and colours after a theme change. Views come into being on measurement, so the
 * tests call sizeThatFits before they look at image views. Colour checks read pixels from the
 * layer's contents, which shows the tint as drawn and not just as stored.
 */
#include "podcasts/Source/Classes/Views/BWEpisodeStateView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"
#include "podcasts/Source/Classes/Extensions/ImageBWAdditions.h"
#include "podcasts/Source/Classes/Views/Color Analysis/ColorBWColorTheme.h"
#include "podcasts/Source/Classes/Views/BWViewsTestSupport.h"

namespace {

using V = BWEpisodeStateView;

// The most opaque pixel of an image, as red | green << 8 | blue << 16 | alpha << 24.
uint32_t mostOpaque(const plat::image::ImageRef& image) {
  // Zero doubles as the answer for a null or fully transparent image. The strict comparison on the
  // alpha byte keeps the first pixel found among equals.
  uint32_t best = 0;
  if (!image) return best;
  for (int y = 0; y < image->pixelHeight(); ++y)
    for (int x = 0; x < image->pixelWidth(); ++x)
      if (const uint32_t p = image->bitmap().pixelRGBA(x, y); (p >> 24) > (best >> 24)) best = p;
  return best;
}

class StateViewTest : public ::testing::Test {
 protected:
  void SetUp() override { rw_testing::useBuildTreeMainBundle(); }
  bw_testing::DeviceAnswers device_{{{"InterfaceIdiom", 2.0}}};

  // Maps the shown views back to keys by comparing pointers with the cache. A key not yet used
  // gives null, which matches no shown view.
  std::vector<uint64_t> shownKeys(V& view) {
    std::vector<uint64_t> keys;
    for (const auto& iv : view.imageViews())
      for (uint64_t key : V::orderedIconKeys())
        if (view.cachedImageView(key) == iv) keys.push_back(key);
    return keys;
  }
};

TEST_F(StateViewTest, NowPlayingFirstThenExplicitThenSavedStackedWithTheGap) {
  V view;
  view.setVertical(true);
  // The setters run in the reverse of the display order, so the expected order can come only from
  // the key table.
  view.setSaved(true);
  view.setIsExplicit(true);
  view.setPlayStatus(5);
  const auto size = view.sizeThatFits({});
  EXPECT_EQ(shownKeys(view), (std::vector<uint64_t>{V::kNowPlaying, V::kExplicit, V::kSaved}));
  double height = 0, width = 0;
  for (const auto& iv : view.imageViews()) {
    height += iv->frame().size.height;
    width = std::max(width, iv->frame().size.width);
  }
  // Three icons have two gaps of 5 between them.
  EXPECT_EQ(size.height, height + 10);
  EXPECT_EQ(size.width, width);
  // The view gets exactly the measured size, so the widest icon starts at x = 0 and narrower ones
  // are centred against it.
  view.setFrame({{0, 0}, size});
  view.layoutSubviews();
  double y = 0;
  for (const auto& iv : view.imageViews()) {
    EXPECT_EQ(iv->frame().origin.y, y);
    EXPECT_EQ(iv->frame().origin.x, std::round((size.width - iv->frame().size.width) / 2));
    y += iv->frame().size.height + 5;
  }
}

TEST_F(StateViewTest, HorizontalWidthsAddWithTheGap) {
  // The explicit mark, the saved and the cloud masks are 10, 12 and 14 wide.
  V view;
  view.setIsExplicit(true);
  view.setSaved(true);
  view._setStreaming(true);
  // 10 + 12 + 14 = 36, plus two gaps of 5.
  EXPECT_EQ(view.sizeThatFits({}).width, 46);
  EXPECT_EQ(V::imagePadding(), 5);
}

TEST_F(StateViewTest, PlayedCountsButHasNoImage) {
  V view;
  view.setPlayStatus(0);
  EXPECT_TRUE(view.isNotEmpty());
  EXPECT_EQ(view.iconSet(), V::kPlayed);
  // With the played bit alone the list of views is empty, and measure answers zero without
  // counting gaps.
  EXPECT_EQ(view.sizeThatFits({}).width, 0);
  EXPECT_EQ(view.sizeThatFits({}).height, 0);
  EXPECT_TRUE(view.imageViews().empty());
  EXPECT_FALSE(V::imageForIconKey(V::kPlayed, nullptr));
}

TEST_F(StateViewTest, StatusTablesAndWhichRepeatsMarkAnUpdate) {
  const struct {
    uint64_t status, bit;
  } play[] = {{0, V::kPlayed}, {1, V::kHalfPlayed}, {2, V::kUnplayed}, {3, V::kBackCatalog},
              {4, V::kBackCatalogPartiallyPlayed}, {5, V::kNowPlaying}, {7, 0}};
  for (const auto& c : play) {
    V view;
    view.setSaved(true);
    // Starting from unplayed shows that the old play bit is cleared, also by the unknown status 7,
    // while the saved bit survives.
    view.setPlayStatus(2);
    view.setPlayStatus(c.status);
    EXPECT_EQ(view.iconSet(), V::kSaved | c.bit) << c.status;
  }
  const struct {
    uint64_t status, bit;
  } asset[] = {{1, V::kDocument}, {2, V::kStreaming}, {3, V::kError}, {4, V::kAirplaneMode}, {0, 0}, {5, 0}};
  for (const auto& c : asset) {
    V view;
    // Starting from error makes the cases 0 and 5 prove that the bit is cleared, not merely that
    // none was added.
    view.setAssetStatus(3);
    view.setAssetStatus(c.status);
    EXPECT_EQ(view.iconSet(), c.bit) << c.status;
  }

  // The same asset status twice marks nothing the second time; a play status always does.
  V view;
  view.setAssetStatus(2);
  // Clears the size mark, so the next expectations can tell whether a setter raised it again.
  view.sizeToFitIcons();
  EXPECT_FALSE(view.needsSizeUpdate());
  view.setAssetStatus(2);
  EXPECT_FALSE(view.needsSizeUpdate());
  view.setPlayStatus(1);
  view.sizeToFitIcons();
  // The bits stay at 128 here, yet the mark is raised, since setPlayStatus does not compare with
  // the old set.
  view.setPlayStatus(1);
  EXPECT_TRUE(view.needsSizeUpdate());
}

TEST_F(StateViewTest, ThemeChangeReimagesBackCatalogueAndTintsTemplates) {
  V view;
  view.setSaved(true);
  view.setPlayStatus(3);
  // Fills the cache; before this cachedImageView would answer null and the calls below would
  // dereference it.
  view.sizeThatFits({});
  const auto before = view.cachedImageView(V::kBackCatalog)->image();
  const auto savedBefore = view.cachedImageView(V::kSaved)->image();
  BWColorTheme dark;
  dark.backgroundColor = plat::image::Color{0.1, 0.1, 0.1, 1};
  dark.primaryTextColor = plat::image::Color{0.9, 0.2, 0.2, 1};
  dark.secondaryTextColor = plat::image::Color{0.2, 0.9, 0.2, 1};
  view.setColorTheme(dark);
  // The view holds its own copy of the theme, so the expected image is fetched through a different
  // theme object with the same colours.
  EXPECT_EQ(view.cachedImageView(V::kBackCatalog)->image(), ImageBWAdditions::backCatalogIconForTheme(&dark));
  EXPECT_NE(view.cachedImageView(V::kBackCatalog)->image(), before);
  // The saved mask stays the one template and shows in the new tint, the
  // primary text colour at 0.55 (a dark red here).
  EXPECT_EQ(view.cachedImageView(V::kSaved)->image(), savedBefore);
  EXPECT_EQ(savedBefore->renderingMode(), plat::image::RenderingMode::kAlwaysTemplate);
  EXPECT_EQ(view.tintColor(), ColorBWColorTheme::secondaryTextColorForTheme(&dark));
  const uint32_t saved = mostOpaque(view.cachedImageView(V::kSaved)->layer()->model().contents);
  // 0.55 of full alpha is 0.55 * 255, about 140; the margin of 3 allows for rounding.
  EXPECT_NEAR(static_cast<int>(saved >> 24), 140, 3);
  EXPECT_GT(saved & 0xFF, (saved >> 8) & 0xFF);  // red over green
}

// The now-playing bars take the theme's tint (its secondary colour, green
// here) while the state masks beside them take the view's.
TEST_F(StateViewTest, NowPlayingTakesTheThemesTint) {
  V view;
  view.setPlayStatus(5);
  // Makes the bars while no theme is set, so the test covers retinting an existing view.
  view.sizeThatFits({});
  BWColorTheme theme;
  theme.backgroundColor = plat::image::Color{0.1, 0.1, 0.1, 1};
  theme.primaryTextColor = plat::image::Color{0.9, 0.2, 0.2, 1};
  theme.secondaryTextColor = plat::image::Color{0.2, 0.9, 0.2, 1};
  view.setColorTheme(theme);
  // setColorTheme does not retint the bars itself; this pass rebuilds the list and applies the new
  // tint.
  view.sizeThatFits({});
  const auto playing = view.cachedImageView(V::kNowPlaying);
  ASSERT_TRUE(playing);
  EXPECT_EQ(playing->tintColor(), *theme.secondaryTextColor);
  const uint32_t bar = mostOpaque(playing->layer()->model().contents);
  EXPECT_EQ(bar >> 24, 255u);
  EXPECT_GT((bar >> 8) & 0xFF, bar & 0xFF);  // green over red
  // Without a theme's tint the bars follow the view's.
  view.setColorTheme(BWColorTheme{});
  view.sizeThatFits({});
  EXPECT_FALSE(playing->hasOwnTintColor());
  EXPECT_EQ(playing->tintColor(), view.tintColor());
}

}  // namespace
