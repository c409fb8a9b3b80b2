// The artwork tiles in a real collection on the main window: sizes from the
// fonts' metrics, frames with and without the focus, labels and marquee by
// focus, the artwork by key through the shared image store and the library,
// and the badge.
#include "podcasts/Source/QTV/BWTVArtworkBaseCollectionViewCell.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock/ManualClock.h"
#include "platform/device/Hardware.h"
#include "platform/image/Bitmap.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/ProcessLocale.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/CollectionViewFlowLayout.h"
#include "platform/ui/FocusEngine.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWAccessibilityLocalizedNumber.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"
#include "podcasts/Externals/RWTVSupport/ImageViewRWTVAdditions.h"
#include "podcasts/Source/BWConstants.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Utility/BWImageStore.h"
#include "podcasts/Source/QTV/BWTVPodcastCollectionViewCell.h"
#include "podcasts/Source/QTV/BWTVStationCollectionViewCell.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kBundle = PLAT_TEST_FILE_ENVIRONMENT(new rw_testing::BuildTreeBundle);
// A locale that groups thousands with a full stop.
[[maybe_unused]] ::testing::Environment* const kLocale = PLAT_TEST_FILE_ENVIRONMENT(
    new plat::testing::FunctionEnvironment([] { plat::testing::useProcessLocale("de_DE.UTF-8"); }));

using plat::image::Rect;
using plat::image::Size;
using plat::ui::CollectionView;
using Tile = BWTVArtworkBaseCollectionViewCell;
constexpr double k = kRWImageViewFocusedDimensionIncreaseDividedByTwo;
constexpr double kUnbounded = std::numeric_limits<double>::max();

double pixel(double v) {
  const double scale = plat::device::mainScreenScale();
  return std::round(v * scale) / scale;
}

plat::image::ImageRef picture() { return plat::image::Image::make(*plat::image::Bitmap::make(308, 308)); }

// Station tiles (the base tile as it is) in one row of a flow layout.
struct Tiles : plat::ui::CollectionViewDataSource {
  std::vector<std::string> titles;
  std::function<void(Tile&, int64_t)> configure;
  int64_t numberOfItems(CollectionView&, int64_t) override { return int64_t(titles.size()); }
  std::shared_ptr<plat::ui::CollectionViewCell> cellForItem(CollectionView& view, const plat::ui::IndexPath& path) override {
    auto cell = view.dequeueReusableCell(BWTVStationCollectionViewCell::reuseIdentifier(), path);
    auto tile = std::static_pointer_cast<Tile>(cell);
    tile->setTitle(titles[size_t(path.row)]);
    tile->setSubtitle("3 Episodes");
    if (configure) configure(*tile, path.row);
    return cell;
  }
};

class ArtworkTileTest : public ::testing::Test {
 protected:
  void show(std::vector<std::string> titles) {
    source.titles = std::move(titles);
    auto layout = std::make_shared<plat::ui::CollectionViewFlowLayout>();
    layout->setItemSize(Tile::itemSize());
    layout->setMinimumInteritemSpacing(50);
    layout->setSectionInset({60, 90, 0, 90});
    grid = std::make_shared<CollectionView>(plat::image::makeRect(0, 0, 1920, 1080), layout);
    grid->registerCell(BWTVStationCollectionViewCell::reuseIdentifier(),
                       [] { return std::make_shared<BWTVStationCollectionViewCell>(); });
    grid->setDataSource(&source);
    plat::ui::Screen::main().window()->addSubview(grid);
    grid->layoutIfNeeded();
  }
  void TearDown() override {
    if (grid) grid->removeFromSuperview();
  }
  std::shared_ptr<Tile> tile(int64_t item) { return std::static_pointer_cast<Tile>(grid->cellForItem({0, item})); }
  // Focus on the item, moving right from the first; the clock ends the focus animation.
  void focus(int64_t item) {
    auto& engine = plat::ui::Screen::main().window()->focusEngine();
    engine.setNeedsFocusUpdate();
    engine.updateFocusIfNeeded();
    for (int i = 0; i < 8 && engine.focusedView() != tile(item); ++i) engine.move(plat::ui::Direction::kRight);
    ASSERT_EQ(engine.focusedView(), tile(item));
    clock.advance(1);
  }

  bw_testing::LibraryRoot library;
  plat::ManualClock clock;
  Tiles source;
  std::shared_ptr<CollectionView> grid;
};

TEST(ArtworkTileSize, TheItemIsTheArtworkAndBothLinesRoundedUpToThePixel) {
  const plat::ui::Font f = plat::ui::Font::preferred(plat::ui::TextStyle::kCallout);
  EXPECT_EQ(Tile::titleFont(), f);
  EXPECT_EQ(Tile::subtitleFont(), f);
  EXPECT_EQ(Tile::artworkSize(), (Size{308, 308}));
  // Artwork, the title's line and its baseline 34 under the artwork, the
  // subtitle's line and its baseline 36 under the title's.
  const double exact = 308 + f.lineHeight() + (34 - f.ascender()) + f.lineHeight() + (36 - f.ascender() - f.descender());
  struct Case {
    double scale, height;
  } cases[] = {{1, std::ceil(exact)}, {2, std::ceil(exact * 2) / 2}, {3, std::ceil(exact * 3) / 3}};
  for (const Case& c : cases) {
    const Size s = Tile::itemSizeForScale(c.scale);
    EXPECT_EQ(s.width, 308) << c.scale;
    EXPECT_DOUBLE_EQ(s.height, c.height) << c.scale;
    EXPECT_GE(s.height, exact);
  }
  EXPECT_EQ(Tile::itemSize(), Tile::itemSizeForScale(plat::device::mainScreenScale()));
  EXPECT_EQ(Tile::reuseIdentifier(), "BWTVArtworkBaseCollectionViewCell");
  EXPECT_EQ(BWTVStationCollectionViewCell::reuseIdentifier(), "BWTVStationCollectionViewCell");
  EXPECT_EQ(BWTVPodcastCollectionViewCell::reuseIdentifier(), "BWTVPodcastCollectionViewCell");
}

// One table of the tile's frames: the artwork, the title F.width + 40 wide
// with its first baseline 34 under the artwork, the subtitle F.width wide
// with its first baseline 36 under the title's last, and the badge over the
// artwork's top right corner by 8, with A the artwork as shown.
TEST_F(ArtworkTileTest, FramesFollowTheArtworkAsShownWithAndWithoutTheFocus) {
  source.configure = [](Tile& t, int64_t) { t.setBadgeCount(7); };
  show({"Harbour Hours", "Tide Tables"});
  const plat::ui::Font f = Tile::titleFont();
  const double w = 308;
  const Rect F{{-k, -k}, {w + 2 * k, w + 2 * k}};
  struct Case {
    const char* name;
    bool focused;
    Rect shown;
  } cases[] = {{"unfocused", false, {{0, 0}, {w, w}}}, {"focused", true, F}};
  for (const Case& c : cases) {
    if (c.focused) focus(0);
    auto t = tile(0);
    t->layoutIfNeeded();
    EXPECT_EQ(t->artworkView()->bounds(), (Rect{{0, 0}, {w, w}})) << c.name;
    const Rect art = t->artworkView()->frame();
    EXPECT_NEAR(art.origin.x, c.shown.origin.x, 1e-9) << c.name;
    EXPECT_NEAR(art.size.width, c.shown.size.width, 1e-9) << c.name;
    EXPECT_EQ(ImageViewRWTVAdditions::rw_focusedFrame(*t->artworkView()), F);
    const double bottom = c.shown.origin.y + c.shown.size.height;
    const Rect title = t->titleLabel()->frame();
    const double titleHeight = t->titleLabel()->sizeThatFits({w, kUnbounded}).height;
    EXPECT_EQ(title, (Rect{{pixel((w - (F.size.width + 40)) / 2), bottom + 34 - f.ascender()},
                           {F.size.width + 40, titleHeight}}))
        << c.name;
    const Rect subtitle = t->subtitleLabel()->frame();
    EXPECT_EQ(subtitle.origin.x, pixel((w - F.size.width) / 2)) << c.name;
    EXPECT_EQ(subtitle.size.width, F.size.width) << c.name;
    // Baseline to baseline: the title's last to the subtitle's first.
    const double titleBaseline = title.origin.y + title.size.height - f.descender();
    EXPECT_NEAR(subtitle.origin.y + f.ascender() - titleBaseline, 36, 1e-9) << c.name;
    const Rect badge = t->badgeView()->frame();
    EXPECT_FALSE(t->badgeView()->isHidden());
    EXPECT_NEAR(badge.origin.x + badge.size.width, c.shown.origin.x + c.shown.size.width + 8, 1e-9) << c.name;
    EXPECT_NEAR(badge.origin.y, c.shown.origin.y - 8, 1e-9) << c.name;
  }
}

TEST_F(ArtworkTileTest, TitleAndSubtitleShowAndTheMarqueeRunsOnlyWhileFocused) {
  const std::string longTitle = "The Unusually Long and Winding Title of a Station That Goes On";
  show({longTitle, "Tide Tables"});
  auto first = tile(0), second = tile(1);
  ASSERT_TRUE(first && second);
  ASSERT_GT(first->titleLabel()->textWidth(), first->titleLabel()->bounds().size.width);
  EXPECT_EQ(first->artworkView()->superview(), first->contentView().get());
  struct Step {
    int64_t focused;
  } steps[] = {{-1}, {0}, {1}, {0}};
  for (const Step& s : steps) {
    if (s.focused >= 0) focus(s.focused);
    for (int64_t item : {0, 1}) {
      auto t = tile(item);
      const bool focused = item == s.focused;
      EXPECT_EQ(t->isFocused(), focused);
      EXPECT_EQ(t->titleLabel()->isHidden(), !focused) << s.focused << " " << item;
      EXPECT_EQ(t->subtitleLabel()->isHidden(), !focused) << s.focused << " " << item;
      EXPECT_EQ(t->titleLabel()->marqueeRunning(), focused) << s.focused << " " << item;
      EXPECT_EQ(ImageViewRWTVAdditions::rw_isFocusedGrowth(*t->artworkView()), focused);
      // A shadow only under a title that shows.
      EXPECT_EQ(t->titleLabel()->layer()->model().shadowOpacity > 0, focused);
    }
    // The long title scrolls while its tile has the focus; the short one fits.
    EXPECT_EQ(first->titleLabel()->isScrolling(), s.focused == 0);
    EXPECT_FALSE(second->titleLabel()->isScrolling());
  }
}

// The store's answers as a scrolling collection gives them: a tile reused
// for another key before its first artwork arrives drops it, none shows the
// default artwork, and a tile reused and not yet given a key takes it.
TEST_F(ArtworkTileTest, AnAnswerForAnotherKeyIsDroppedAndNoneShowsTheDefault) {
  const auto image = picture();
  struct Case {
    const char* name;
    std::optional<std::string> key;  // the tile's key when the answer comes
    bool withImage;
    std::string shown;  // the artwork's name afterwards, "" for none
    bool showingDefault;
  } cases[] = {
      {"its own", "first", true, "first", false},
      {"another key", "second", true, "", true},
      {"none for its own", "first", false, BWConstants::kLibraryDefaultImageKey, true},
      {"none for another key", "second", false, "", true},
      {"after a reuse", std::nullopt, true, "first", false},
  };
  for (const Case& c : cases) {
    auto t = std::make_shared<BWTVStationCollectionViewCell>(plat::image::makeRect(0, 0, 308, 400));
    t->loadImageForKey("first");
    if (c.key) {
      t->prepareForReuse();
      t->loadImageForKey(*c.key);
    } else {
      t->prepareForReuse();
    }
    t->didLoadImage(c.withImage ? image : nullptr, "first");
    EXPECT_EQ(t->artworkView()->imageName(), c.shown) << c.name;
    EXPECT_EQ(t->showingDefaultImage(), c.showingDefault) << c.name;
  }
}

// Through the shared store: the stored artwork, or the default when the
// store has none; a reuse before the first answer shows the second key's.
TEST_F(ArtworkTileTest, TheStoresArtworkShowsByKey) {
  auto store = BWImageStore::defaultStore();
  store->addImage(picture(), "first");
  store->addImage(picture(), "second");
  struct Case {
    std::vector<std::string> keys;
    std::string shown;
    bool showingDefault;
  } cases[] = {{{"first"}, "first", false},
               {{"first", "second"}, "second", false},
               {{"missing"}, BWConstants::kLibraryDefaultImageKey, true}};
  for (const Case& c : cases) {
    auto t = std::make_shared<BWTVStationCollectionViewCell>(plat::image::makeRect(0, 0, 308, 400));
    EXPECT_TRUE(t->showingDefaultImage());
    for (const std::string& key : c.keys) {
      if (key != c.keys.front()) t->prepareForReuse();
      t->loadImageForKey(key);
      EXPECT_EQ(t->imageKey(), key);
    }
    ASSERT_TRUE(plat::testing::runMainUntil([&] { return t->artworkView()->imageName() == c.shown; })) << c.shown;
    EXPECT_EQ(t->showingDefaultImage(), c.showingDefault) << c.shown;
    if (!c.showingDefault) {
      EXPECT_EQ(t->artworkView()->image()->size(), (Size{308, 308}));
    }
  }
}

TEST_F(ArtworkTileTest, ReuseClearsTextsArtworkKeyAndBadge) {
  auto t = std::make_shared<BWTVStationCollectionViewCell>(plat::image::makeRect(0, 0, 308, 400));
  EXPECT_TRUE(t->badgeView()->isHidden());
  struct Case {
    uint64_t count;
    bool hidden;
  } cases[] = {{0, true}, {1234, false}, {1, false}, {0, true}};
  for (const Case& c : cases) {
    t->setBadgeCount(c.count);
    EXPECT_EQ(t->badgeView()->isHidden(), c.hidden) << c.count;
    if (!c.hidden) {
      EXPECT_EQ(t->badgeView()->badgeLabel()->text(), RWAccessibilityLocalizedNumber(int64_t(c.count)));
    }
  }
  t->setBadgeCount(1234);
  // The locale's digits, grouped as the locale groups them.
  EXPECT_EQ(t->badgeView()->badgeLabel()->text(), "1.234");
  EXPECT_EQ(t->badgeView()->badgeLabel()->font(), plat::ui::Font::preferred(plat::ui::TextStyle::kBody));
  t->setTitle("Harbour Hours");
  t->setSubtitle("3 Episodes");
  t->loadImageForKey("first");
  t->prepareForReuse();
  EXPECT_EQ(t->titleLabel()->text(), "");
  EXPECT_EQ(t->subtitleLabel()->text(), "");
  EXPECT_EQ(t->title(), "");
  EXPECT_FALSE(t->imageKey());
  EXPECT_TRUE(t->showingDefaultImage());
  EXPECT_TRUE(t->badgeView()->isHidden());
}

// A podcast tile takes the library's artwork or its placeholder, and only
// for the uuid it shows now (a tile reused and not yet given a key takes none).
TEST_F(ArtworkTileTest, APodcastTileTakesOnlyTheArtworkOfThePodcastItShows) {
  const auto image = picture();
  // Stored, so no lookup below reaches for the library's downloads.
  auto store = BWImageStore::defaultStore();
  for (const char* uuid : {"podcast-a", "podcast-b", "podcast-c"}) store->addImage(picture(), uuid);
  struct Case {
    const char* name;
    std::optional<std::string> key;
    bool placeholder;
    std::string shown;
    bool showingDefault;
  } cases[] = {
      {"its own", "podcast-a", false, "podcast-a", false},
      {"its own placeholder", "podcast-a", true, BWConstants::kLibraryDefaultImageKey, true},
      {"another podcast", "podcast-b", false, "", true},
      {"after a reuse", std::nullopt, false, "", true},
  };
  for (const Case& c : cases) {
    auto t = std::make_shared<BWTVPodcastCollectionViewCell>(plat::image::makeRect(0, 0, 308, 400));
    t->loadImageForKey("podcast-a");
    t->prepareForReuse();
    if (c.key) t->loadImageForKey(*c.key);
    t->didFetchArtwork(image, "podcast-a", c.placeholder);
    EXPECT_EQ(t->artworkView()->imageName(), c.shown) << c.name;
    EXPECT_EQ(t->showingDefaultImage(), c.showingDefault) << c.name;
  }
  // Through the library: the stored artwork of a podcast.
  auto t = std::make_shared<BWTVPodcastCollectionViewCell>(plat::image::makeRect(0, 0, 308, 400));
  t->loadImageForKey("podcast-c");
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return t->artworkView()->imageName() == "podcast-c"; }));
  EXPECT_FALSE(t->showingDefaultImage());
}

}  // namespace
