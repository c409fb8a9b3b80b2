/*
 * Recomputes the lockup's frames and heights from font metrics and compares them with the real
 * ones, then checks drawing, size caching, line limits, icons, dimming, themes and late artwork.
 * The fixture puts one podcast and one episode into the library's main queue context, and the
 * tests using it build and change their lockups inside run. A lockup gets its style and episode
 * first, is measured, takes a frame of that size and is laid out; its frames are read only after
 * that. Text size and device answers reach beyond one lockup, so a test that changes them has to
 * put them back or confine them to a scope.
 */
#include "podcasts/Source/Classes/Views/BWEpisodeLockup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "platform/device/DeviceInfo.h"
#include "platform/device/Hardware.h"
#include "platform/plist/Plist.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/testing/ScopedPlatformRoot.h"
#include "platform/ui/ContentSizeCategory.h"
#include "platform/ui/LayerRenderer.h"
#include "platform/ui/Screen.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"
#include "podcasts/Source/Classes/Database/BWDB.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Extensions/FontBWAdditions.h"
#include "podcasts/Source/Classes/Utility/BWImageStore.h"
#include "podcasts/Source/Classes/Utility/BWReachability.h"
#include "platform/image/Bitmap.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Cache/RWMemoryCache.h"
#include "podcasts/Source/Classes/Extensions/ViewBWAdditions.h"
#include "podcasts/Source/Classes/Views/BWEpisodeStateView.h"
#include "podcasts/Source/Classes/Views/BWTouchInsetsButton.h"

namespace {

using Lockup = BWEpisodeLockup;
using plat::image::Rect;
using plat::ui::Font;

constexpr double kUnbounded = 1e9;

// Rounds to the nearest device pixel, expressed in points. On a screen of scale 2, 10.3 becomes
// 20.6, then 21, then 10.5; at scale 1 it becomes 10.
double round1(double v) {
  const double s = plat::ui::Screen::main().scale();
  return std::round(v * s) / s;
}
double maxY(const Rect& r) { return r.origin.y + r.size.height; }

// The device answers of a test: a low-end device or not.
void writeDevice(plat::testing::ScopedPlatformRoot& root, bool lowEnd) {
  // Encodes a dictionary with a single answer and writes it where device information is read under
  // the scoped root. Call it before making a lockup, because a lockup chooses text views or labels
  // when it is made.
  auto info = plat::Value::dictionary();
  info->setEntry(std::string(plat::device::kLowEndHardwareQuestion), plat::Value::boolean(lowEnd));
  std::vector<uint8_t> bytes;
  plat::plist::encode(*info, plat::plist::Format::Binary, bytes);
  const std::string path = root.path(plat::device::kInfoPath);
  // An output stream does not create missing directories, so the parent path has to exist first.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The stream is a temporary: it is flushed and closed at the end of this statement, so the file
  // is complete when the function returns.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Tests change the episode freely, as SetUp makes a new one for each test.
class LockupTest : public bw_testing::LibraryContextTest {
 protected:
  void SetUp() override {
    rw_testing::useBuildTreeMainBundle();
    LibraryContextTest::SetUp();
    ctx = BWDB::sharedInstance().mainQueueContext();
    run([&] {
      podcast = bw_testing::makePodcast(*ctx, "http://127.0.0.1/l.xml", "Morgenpost");
      // Two days old, with a title long enough to wrap in a narrow column; the description is
      // likewise long enough to exceed the collapsed line limits, which the more button depends
      // on.
      episode = bw_testing::makeEpisode(*ctx, podcast, "A rather long episode title that wraps in the narrow styles",
                                        plat::Clock::referenceNow() - 86400 * 2, 0);
      episode.setItemDescription(std::string(
          "Today on the programme: the harbour, the weather, the long story of the lighthouse keeper and "
          "what the fishermen said about the winter. Then the news, the market and the music."));
      // Makes the episode count as downloaded. The dimming test clears it again, because a
      // downloaded episode can play without a network.
      episode.setAssetURL(std::string("file:///tmp/downloaded.mp3"));
      save();
    });
  }
  BWPodcast podcast;
  BWEpisode episode;
};

TEST(LockupStyles, StylesLimitsAndArtwork) {
  // Both sides of the width limit: 472 is still narrow, 473 is wide. With artwork the same choice
  // gives 2 or 3.
  EXPECT_EQ(Lockup::styleForWidth(472, false), 0u);
  EXPECT_EQ(Lockup::styleForWidth(473, false), 1u);
  EXPECT_EQ(Lockup::styleForWidth(300, true), 2u);
  EXPECT_EQ(Lockup::styleForWidth(600, true), 3u);
  const struct {
    uint64_t style;
    // Line limits: the title's, the description's under a one-line title, and the description's
    // under a title of several lines. The row for 4 pins what a style outside 0 to 3 gets: three
    // lines throughout and no artwork.
    int title, one, more;
    double art;
  } table[] = {{0, 2, 3, 2, 0}, {1, 2, 3, 2, 0}, {2, 3, 3, 3, 64}, {3, 2, 2, 1, 70}, {4, 3, 3, 3, 0}};
  for (const auto& t : table) {
    EXPECT_EQ(Lockup::titleNumberOfLinesForStyle(t.style), t.title) << t.style;
    EXPECT_EQ(Lockup::descriptionNumberOfLinesForStyle(t.style, false), t.one) << t.style;
    EXPECT_EQ(Lockup::descriptionNumberOfLinesForStyle(t.style, true), t.more) << t.style;
    EXPECT_EQ(Lockup::artworkSizeForStyle(t.style).width, t.art) << t.style;
  }
  // The readable width plus what stands to its left: 70 of artwork, a gap of 8 and the 24 of the
  // icon column.
  EXPECT_EQ(Lockup::maximumContentWidthForStyle(3), round1(plat::ui::kReadableContentWidth) + 70 + 8 + 24);
  // A view wider than the maximum gets the maximum, centred: half of the spare width lies on the
  // left, rounded to a pixel.
  const Rect content = Lockup::frameForContentViewSize({2000, 50}, 1);
  EXPECT_EQ(content.size.width, Lockup::maximumContentWidthForStyle(1));
  EXPECT_EQ(content.origin.x, round1((2000 - Lockup::maximumContentWidthForStyle(1)) / 2));
  // A changed key list has to change this count too.
  EXPECT_EQ(Lockup::dependentPropertyKeys().size(), 22u);
}

// Every frame and the measured height against the formulas, from the fonts' metrics.
TEST_F(LockupTest, FramesAndHeightsFollowTheFormulas) {
  // One device pixel in points; several offsets below are counted in pixels, so they shrink on
  // denser screens.
  const double px = 1 / plat::ui::Screen::main().scale();
  const Font title = Lockup::titleFontForStyle(0), desc = Lockup::descriptionFont(), bold = Lockup::descriptionBoldFont();
  // The space above the capitals within a line, and the line's extra leading. The descender counts
  // as a positive length here: ascender 12, cap height 9, descender 3 and line height 16 give a
  // cap of 3 and a gap of 1.
  const auto cap = [](const Font& f) { return f.ascender() - f.capHeight(); };
  const auto gap = [](const Font& f) { return f.lineHeight() - f.ascender() - f.descender(); };
  run([&] {
    // The style is set directly rather than derived from the width, so all 20 pairs are checked,
    // including ones styleForWidth would not choose. The widths take in both sides of 472 and of
    // the 385 margin limit, and some where the content is centred.
    for (uint64_t style : {0u, 1u, 2u, 3u})
      for (double W : {320.0, 472.0, 473.0, 1100.0, 1920.0}) {
        SCOPED_TRACE(testing::Message() << "style " << style << " width " << W);
        auto lockup = std::make_shared<Lockup>();
        lockup->setStyle(style);
        lockup->setEpisode(episode);
        ASSERT_TRUE(lockup->usesTextViews());
        // Measured before the lockup has a frame. Setting a frame of a new width forgets the
        // measured description and the margins, so layout has to arrive at the same geometry
        // again.
        const double height = lockup->sizeThatFits({W, kUnbounded}).height;
        lockup->setFrame({{0, 0}, {W, height}});
        lockup->layoutSubviews();

        // Margins.
        plat::ui::EdgeInsets m = ViewBWAdditions::bw_layoutMarginsForWidth(W);
        // Centring comes first: when the content would exceed its maximum, both margins become
        // half of the spare width. Only otherwise does a view of at most 385 points cut its left
        // margin to three quarters, 16 to 12, while the right one stays.
        const double M = Lockup::maximumContentWidthForStyle(style);
        if (W - m.left - m.right > M)
          m.left = m.right = round1((W - M) / 2);
        else if (W <= 385)
          m.left *= 0.75;
        // Artwork.
        Rect art;
        // The artwork starts past the 24-point icon column: a left margin of 20 puts it at x 44.
        // Its top is fixed for each style.
        if (style >= 2) {
          const double side = style == 2 ? 64 : 70;
          art = {{round1(m.left + 24), style == 2 ? 16.0 : 8.0}, {side, side}};
          EXPECT_EQ(lockup->artworkView()->frame(), art);
        } else {
          // Without an artwork style the image view is not merely hidden, it does not exist.
          EXPECT_FALSE(lockup->artworkView());
        }
        // Title origin.
        double tx = style >= 2 ? art.origin.x + art.size.width + 8 : round1(m.left + 24);
        // The cap offset is subtracted so that the tops of the capitals, not of the line box, land
        // on the intended height. In style 0 with an offset of 3 the view starts at 13 and the
        // capitals at 16. Style 2 drops them 6.5 points below the artwork's top, style 3 one pixel
        // below it.
        double ty = style == 0 ? 16 - cap(title)
                    : style == 1 ? 13 - cap(title)
                    : style == 2 ? art.origin.y + 6.5 - cap(title)
                                 : art.origin.y - cap(title) + px;
        ty = round1(ty);
        const Rect t = lockup->titleTextView()->frame();
        EXPECT_EQ(t.origin.x, tx);
        EXPECT_EQ(t.origin.y, ty);
        // The title runs to the right margin, beneath the button as well; the exclusion rect
        // checked below is what keeps its words clear of the button.
        EXPECT_EQ(t.size.width, W - m.right - tx);
        // The action button beside the first line.
        const auto action = lockup->actionButton();
        // The size is taken from the button itself, so only its placement is checked against the
        // formula.
        const plat::image::Size as = action->frame().size;
        EXPECT_EQ(action->frame().origin.x, W - as.width - m.right);
        // Centred on the first line, and allowed to stick out above it: a 24-point button beside a
        // 20-point line starts 2 points higher than the title.
        EXPECT_EQ(action->frame().origin.y, ty + round1((title.lineHeight() - as.height) / 2));
        // The title flows around the button, widened 5 points to its left.
        ASSERT_EQ(lockup->titleTextView()->exclusionRects().size(), 1u);
        // Exclusion rects are in the title view's own coordinates, hence the subtracted title
        // origin: a button at 280 and a title at 44 give 280 - 44 - 5 = 231.
        EXPECT_EQ(lockup->titleTextView()->exclusionRects()[0].origin.x, action->frame().origin.x - tx - 5);
        // Description.
        const Rect d = lockup->descriptionTextView()->frame();
        // In style 2 the description lies under both artwork and title: with the artwork ending at
        // 80 and the title's last baseline at 70, the bold capitals start at 88. In the other
        // styles its first baseline falls one title line and its leading below the title's last
        // baseline, less 4 pixels.
        const double dy = style == 2 ? round1(std::max(maxY(art), maxY(t) - title.descender()) + 8 - cap(bold))
                                     : round1(maxY(t) + title.lineHeight() + gap(title) - 4 * px - title.descender() -
                                              desc.ascender());
        EXPECT_EQ(d.origin.x, style == 2 ? art.origin.x : tx);
        EXPECT_EQ(d.origin.y, dy);
        // In style 2 the description returns to the artwork's left edge and uses the width below
        // it. In styles 1 and 3 it keeps the title's column.
        EXPECT_EQ(d.size.width, style == 0 || style == 2 ? W - (m.left + 24) - m.right : W - tx - m.right);
        // A title counts as several lines from one and a half line heights, rounded down to a
        // pixel. With a line of 20.3 and half-point pixels the limit is 30: one line stays below
        // it, two lines at 40.6 pass.
        const bool multi = t.size.height >= std::floor(1.5 * title.lineHeight() / px) * px;
        EXPECT_EQ(lockup->descriptionTextView()->maximumNumberOfLines(),
                  Lockup::descriptionNumberOfLinesForStyle(style, multi));
        // More button under the description.
        const Rect more = lockup->moreButton()->frame();
        EXPECT_EQ(more.origin.x, d.origin.x);
        // Leaves the bold font's own leading between the description and the button.
        EXPECT_EQ(more.origin.y, round1(maxY(d) + bold.lineHeight() - bold.descender() - bold.ascender()));
        EXPECT_EQ(more.size, lockup->moreButton()->sizeThatFits({}));
        // Icon column.
        const Rect icons = lockup->iconView()->frame();
        EXPECT_EQ(icons.origin.x, m.left);
        // The icon column starts two pixels above the tops of the title's capitals, not at the
        // title view's top.
        EXPECT_EQ(icons.origin.y, round1(ty + cap(title)) - 2 * px);
        // Height.
        const double bottom = maxY(more) - desc.descender();
        // The padding grows with the text size but never falls below 8: a scaled 10 is used as it
        // is, a scaled 6 becomes 8.
        const double pad = std::max(8.0, FontBWAdditions::bw_scaledValueForValue(title, 8));
        // In style 3 the artwork can be the taller side: with artwork ending at 78, text at 70 and
        // a padding of 8 the height is 86. Rounding happens once, on the sum.
        const double expected = style == 0 || style == 2 ? bottom + 2 * pad
                                : style == 1             ? bottom + 5 + pad
                                                         : std::max(maxY(art), bottom) + pad;
        EXPECT_EQ(height, round1(expected));
      }
  });
}

// What each style draws lies in the frames the formulas give, and every one
// of its text frames and its icon column shows something.
TEST_F(LockupTest, EachStyleDrawsInsideItsFrames) {
  run([&] {
    for (uint64_t style : {0u, 1u, 2u, 3u}) {
      SCOPED_TRACE(testing::Message() << "style " << style);
      auto lockup = std::make_shared<Lockup>();
      lockup->setStyle(style);
      lockup->setEpisode(episode);
      const double W = 1100, H = lockup->sizeThatFits({W, kUnbounded}).height;
      lockup->setFrame({{0, 0}, {W, H}});
      lockup->layoutSubviews();
      // The renderer draws the layer tree as it stands, so the subviews have to lay out their own
      // content first.
      for (const auto& v : lockup->subviews()) v->layoutIfNeeded();
      // Scale 1 makes pixel coordinates equal to points, so frames can index the bitmap directly.
      // On the opaque white ground, a pixel with any colour other than white counts as drawn.
      auto shot = plat::ui::LayerRenderer::renderToBitmap(*lockup->layer(), {W, H}, 1, 0,
                                                          plat::image::Color{1, 1, 1, 1});
      ASSERT_TRUE(shot.ok());
      std::vector<Rect> frames;
      for (const auto& v : lockup->subviews()) frames.push_back(v->frame());
      // The reference: the frames, a point wider for antialiasing.
      auto inFrames = [&](int x, int y) {
        for (const Rect& r : frames)
          if (x >= r.origin.x - 1 && x < r.origin.x + r.size.width + 1 && y >= r.origin.y - 1 &&
              y < r.origin.y + r.size.height + 1)
            return true;
        return false;
      };
      // One pixel that is not white is enough; the mask leaves the top byte of the pixel out of
      // the comparison.
      auto inked = [&](const Rect& r) {
        for (int y = int(r.origin.y); y < int(maxY(r)); ++y)
          for (int x = int(r.origin.x); x < int(r.origin.x + r.size.width); ++x)
            if ((shot->pixelRGBA(x, y) & 0xFFFFFF) != 0xFFFFFF) return true;
        return false;
      };
      int outside = 0;
      for (int y = 0; y < shot->height(); ++y)
        for (int x = 0; x < shot->width(); ++x)
          if ((shot->pixelRGBA(x, y) & 0xFFFFFF) != 0xFFFFFF && !inFrames(x, y)) ++outside;
      EXPECT_EQ(outside, 0);
      EXPECT_TRUE(inked(lockup->titleTextView()->frame()));
      EXPECT_TRUE(inked(lockup->descriptionTextView()->frame()));
      EXPECT_TRUE(inked(lockup->moreButton()->frame()));
      EXPECT_TRUE(inked(lockup->actionButton()->frame()));
      EXPECT_TRUE(inked(lockup->iconView()->frame()));
    }
  });
}

TEST_F(LockupTest, SizeCacheMarginsAndEstimates) {
  run([&] {
    auto lockup = std::make_shared<Lockup>();
    lockup->setStyle(1);
    lockup->setEpisode(episode);
    const auto first = lockup->sizeThatFits({1024, kUnbounded});
    // Taken after the first measurement, so the repeated request must leave it as it is.
    const unsigned long count = lockup->measurementCount();
    EXPECT_EQ(lockup->sizeThatFits({1024, kUnbounded}), first);
    EXPECT_EQ(lockup->measurementCount(), count);
    // The key joins the style, c for collapsed or e for expanded, and the proposed size. A change
    // in any of them therefore misses the cache without clearing it.
    EXPECT_EQ(lockup->sizeCache().begin()->first.substr(0, 4), "1-c-");
    EXPECT_EQ(lockup->sizeCacheKey({320, 10}), "1-c-{320, 10}");
    lockup->setExpanded(true);
    EXPECT_EQ(lockup->sizeCacheKey({320, 10}), "1-e-{320, 10}");
    lockup->sizeThatFits({1024, kUnbounded});
    // Exactly one more: expanding measures nothing by itself, and the new key then costs a single
    // measurement.
    EXPECT_EQ(lockup->measurementCount(), count + 1);
    // Stored margins hold for another width until they are forgotten.
    const auto margins = lockup->storedLayoutMargins();
    EXPECT_EQ(margins.left, 20);
    lockup->sizeThatFits({320, kUnbounded});
    EXPECT_EQ(lockup->storedLayoutMargins().left, 20);
    lockup->invalidateLayoutMargins();
    // The height of 5 makes a key not used before. The size for 320 and the unbounded height was
    // cached just above, and an answer from the cache would not work out the margins again.
    lockup->sizeThatFits({320, 5});
    EXPECT_EQ(lockup->storedLayoutMargins().left, 12);
    // A frame of another width forgets them.
    lockup->setFrame({{0, 0}, {1920, 100}});
    // Zero is the forgotten state; the call below works the margins out for the new width, here
    // centred.
    EXPECT_EQ(lockup->storedLayoutMargins().left, 0);
    EXPECT_EQ(lockup->_layoutMargins().left, round1((1920 - Lockup::maximumContentWidthForStyle(1)) / 2));
    // A style outside 0 to 3 measures as 100.
    EXPECT_EQ(lockup->heightForWidth(320, 4), 100);

    // Estimates: the mock fills every line limit.
    for (uint64_t style : {0u, 1u, 2u, 3u}) {
      const double estimate = Lockup::estimatedHeightForWidth(600, style);
      EXPECT_GT(estimate, 0) << style;
      EXPECT_GE(estimate, lockup->sizeThatFits({600, kUnbounded}).height - 1000) << style;
    }
    // The cast picks the overload: a plain int 3 converts equally well to bool and to uint64_t,
    // and the call would be ambiguous. At 600 points with artwork the style is 3, so both calls
    // must agree.
    EXPECT_EQ(Lockup::estimatedHeightForWidth(600, true), Lockup::estimatedHeightForWidth(600, uint64_t(3)));
    BWEpisode mock = Lockup::mockEpisode();
    EXPECT_EQ(mock.uuid(), "mockEpisodeUuid");
    EXPECT_EQ(mock.int64("byteSize"), 52428800);
    // The mock belongs to no library context, so estimating heights adds nothing to the library.
    EXPECT_FALSE(mock.context());
  });
}

TEST_F(LockupTest, LineLimitsAndTheMoreButton) {
  run([&] {
    auto lockup = std::make_shared<Lockup>();
    lockup->setStyle(3);
    lockup->setEpisode(episode);
    lockup->setFrame({{0, 0}, {600, 200}});
    lockup->layoutSubviews();
    const bool multi = lockup->titleTextView()->frame().size.height >= 1.5 * Lockup::titleFontForStyle(3).lineHeight();
    EXPECT_EQ(lockup->descriptionTextView()->maximumNumberOfLines(), multi ? 1 : 2);
    EXPECT_TRUE(lockup->showsMoreButton());
    EXPECT_EQ(lockup->moreButton()->superview(), lockup.get());
    lockup->setExpanded(true);
    EXPECT_FALSE(lockup->showsMoreButton());
    // Zero lines means no limit.
    EXPECT_EQ(lockup->descriptionTextView()->maximumNumberOfLines(), 0);
    lockup->setExpanded(false);
    // Editing hides the button even while the description is collapsed.
    lockup->setEditing(true);
    EXPECT_FALSE(lockup->showsMoreButton());
    lockup->setEditing(false);
    EXPECT_TRUE(lockup->showsMoreButton());

    // A text-size change leaves a new, shown more button in the new font.
    const auto before = lockup->moreButton();
    plat::ui::setPreferredContentSizeCategory("extraLarge");
    // The old button is still held by before, so a new one cannot happen to reuse its address and
    // pass as the same.
    EXPECT_NE(lockup->moreButton(), before);
    EXPECT_EQ(lockup->moreButton()->superview(), lockup.get());
    EXPECT_EQ(lockup->moreButton()->titleLabel()->font(), Lockup::descriptionBoldFont());
    // The category applies beyond this lockup, and the other tests measure with the current fonts.
    plat::ui::setPreferredContentSizeCategory("large");
  });
}

TEST_F(LockupTest, PlayStatusIconsAndTheExplicitMark) {
  run([&] {
    auto lockup = std::make_shared<Lockup>();
    episode.setPlayState(BWEpisode::kPlayed, true, 1);
    episode.setBoolean("backCatalog", true);
    for (auto [playhead, icon] : {std::pair<float, uint64_t>{15.0f, BWEpisodeStateView::kBackCatalog},
                                  {15.5f, BWEpisodeStateView::kBackCatalogPartiallyPlayed}}) {
      // The limit is exclusive: at exactly 15 the episode does not yet count as partially played,
      // at 15.5 it does.
      episode.setReal("playhead", playhead);
      lockup->setEpisode(episode);
      // The mask keeps only the play status, as the icon set can hold other icons too.
      EXPECT_EQ(lockup->iconView()->iconSet() & BWEpisodeStateView::kPlayBits, icon) << playhead;
    }
    // The playing mark is drawn as the list gives it, whatever the player answers (here: no player).
    lockup->setPlaying(true);
    EXPECT_TRUE(lockup->isPlaying());
    EXPECT_EQ(lockup->iconView()->iconSet() & BWEpisodeStateView::kPlayBits, BWEpisodeStateView::kNowPlaying);
    lockup->setPlaying(false);
    EXPECT_FALSE(lockup->isPlaying());
    // Back to the icon for the playhead of 15.5, the last value the loop set.
    EXPECT_EQ(lockup->iconView()->iconSet() & BWEpisodeStateView::kPlayBits,
              BWEpisodeStateView::kBackCatalogPartiallyPlayed);
    // The simulated TV is not low-end: the mark ends the title.
    episode.setBoolean("explicit", true);
    lockup->setEpisode(episode);
    EXPECT_TRUE(lockup->showsExplicitIcon());
    EXPECT_TRUE(lockup->titleImage());
    // U+FFFC is the object replacement character, the place in the text where the image stands,
    // after one space.
    EXPECT_EQ(lockup->titleText(), episode.bestTitle() + " \uFFFC");
    // The mark is shown once: in the title or in the icon column, not in both.
    EXPECT_FALSE(lockup->iconView()->isExplicit());
  });
}

TEST_F(LockupTest, OnLowEndHardwareTheExplicitMarkIsAnIcon) {
  plat::testing::ScopedPlatformRoot root;
  writeDevice(root, true);
  // Stops here if the written answer was not picked up; the checks below would then be testing the
  // other layout.
  ASSERT_TRUE(Lockup::useLayoutForLowEndHardware());
  run([&] {
    episode.setBoolean("explicit", true);
    auto lockup = std::make_shared<Lockup>();
    EXPECT_FALSE(lockup->usesTextViews());
    lockup->setEpisode(episode);
    EXPECT_TRUE(lockup->iconView()->isExplicit());
    EXPECT_FALSE(lockup->titleImage());
    EXPECT_EQ(lockup->titleText(), episode.bestTitle());
  });
}

TEST_F(LockupTest, DisabledAlphaAndTheReturningNetwork) {
  // Waits for the host's real reachability, since the reason can only return to 0 with a network.
  if (!plat::testing::runMainUntil([] { return BWReachability::sharedInstance().isReachable(); }))
    GTEST_SKIP() << "this host has no route";
  run([&] {
    episode.setAssetURL(std::nullopt);
    auto lockup = std::make_shared<Lockup>();
    lockup->setEpisode(episode);
    EXPECT_EQ(lockup->alpha(), 1);
    lockup->setDisabledReason(2);
    EXPECT_EQ(lockup->alpha(), plat::ui::kDisabledContentAlpha);
    // The network is back: the reason is 0 again.
    lockup->reachabilityChangedFrom(false, true);
    EXPECT_EQ(lockup->disabledReason(), 0);
    EXPECT_EQ(lockup->alpha(), 1);
    // Removed from its feed and not downloaded: dimmed whatever the network.
    episode.setBoolean("feedDeleted", true);
    lockup->setEpisode(episode);
    EXPECT_EQ(lockup->disabledReason(), 3);
    EXPECT_EQ(lockup->alpha(), plat::ui::kDisabledContentAlpha);
    // Reuse must undo the dimming as well as drop the episode, or the next episode would start out
    // dimmed.
    lockup->prepareForReuse();
    EXPECT_EQ(lockup->alpha(), 1);
    EXPECT_FALSE(lockup->episode());
  });
}

TEST_F(LockupTest, AnEqualThemeIsNotAppliedAgain) {
  run([&] {
    auto lockup = std::make_shared<Lockup>();
    BWColorTheme theme;
    theme.backgroundColor = plat::image::Color{0.1, 0.1, 0.1, 1};
    theme.primaryTextColor = plat::image::Color{1, 1, 1, 1};
    theme.secondaryTextColor = plat::image::Color{0.5, 0.8, 1, 1};
    lockup->setColorTheme(theme);
    const unsigned applied = lockup->colorUpdateCount();
    // A separate copy, so equality has to be judged by value and not by identity.
    BWColorTheme same = theme;
    lockup->setColorTheme(same);
    EXPECT_EQ(lockup->colorUpdateCount(), applied);
    same.isBackgroundLight = true;
    lockup->setColorTheme(same);
    // One differing flag is enough for exactly one more update, and the icon view receives the new
    // theme too.
    EXPECT_EQ(lockup->colorUpdateCount(), applied + 1);
    EXPECT_EQ(lockup->iconView()->colorTheme()->isBackgroundLight, true);
  });
}

TEST_F(LockupTest, LateArtworkForAReusedLockupIsDropped) {
  // The first podcast's artwork is stored at its own size only: the lockup's
  // size is made on the store's queue and arrives later, on the main queue.
  auto bitmap = std::move(*plat::image::Bitmap::make(64, 64));
  // Fills whole rows, stride times height, so any padding at the row ends is covered too.
  std::fill(bitmap.data(), bitmap.data() + bitmap.stride() * 64, uint8_t(200));
  bitmap.markDirty();
  auto store = BWImageStore::defaultStore();
  std::shared_ptr<Lockup> kept, reused;
  run([&] {
    store->addImage(plat::image::Image::make(std::move(bitmap)), podcast.uuid());
    BWPodcast other = bw_testing::makePodcast(*ctx, "http://127.0.0.1/o.xml", "Other");
    BWEpisode second = bw_testing::makeEpisode(*ctx, other, "Second", plat::Clock::referenceNow(), 0);
    kept = std::make_shared<Lockup>();
    reused = std::make_shared<Lockup>();
    // Both lockups ask for the same artwork. One keeps its episode and shows that the picture does
    // arrive; the other has moved on to the second episode before it can.
    for (auto& l : {kept, reused}) {
      l->setStyle(2);
      l->setEpisode(episode);
    }
    reused->prepareForReuse();
    reused->setEpisode(second);
  });
  // The first podcast's picture: every byte 200.
  auto isFirstArtwork = [](const plat::image::ImageRef& image) {
    // A missing or empty image counts as not the first artwork, so a lockup without a picture
    // passes the last check.
    return image && image->bitmap().width() > 0 && image->bitmap().data()[0] == 200;
  };
  // Without this wait the final check could pass merely because nothing had been delivered yet.
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return isFirstArtwork(kept->artworkView()->image()); }));
  // The condition is never true, so the main queue runs for the full 50 milliseconds and a late
  // delivery to the reused lockup has time to land.
  plat::testing::runMainUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_FALSE(isFirstArtwork(reused->artworkView()->image()));
}

}  // namespace
