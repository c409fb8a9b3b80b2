// The placeholder panes and the gone-dark pane: the artwork's and icon's
// frames, the reason under the artwork by the podcast's state, and the
// reason following the podcast's record while the pane lives.
#include "podcasts/Source/QTV/BWTVPodcastGoneDarkDetailViewController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/clock/Clock.h"
#include "platform/image/Bitmap.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"
#include "podcasts/Source/Classes/Database/BWDB.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Extensions/ColorBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/FontBWAdditions.h"
#include "podcasts/Source/Classes/Utility/BWImageStore.h"
#include "podcasts/Source/Classes/Utility/BWUserDefaults.h"
#include "podcasts/Source/QTV/BWTVStationPlaceholderViewController.h"

namespace {

using plat::image::makeRect;
using GoneDark = BWTVPodcastGoneDarkDetailViewController;
using Placeholder = BWTVPodcastEpisodePlaceholderViewController;

// Gives each test two saved podcasts with artwork already in the image store, and helpers that put
// a pane in the main window and change the first podcast's dark state.
class PlaceholderPaneTest : public bw_testing::LibraryContextTest {
 protected:
  void SetUp() override {
    rw_testing::useBuildTreeMainBundle();
    LibraryContextTest::SetUp();
    ctx = BWDB::sharedInstance().mainQueueContext();
    run([&] {
      podcast = bw_testing::makePodcast(*ctx, "http://127.0.0.1/dark.xml", "Harbour Hours");
      other = bw_testing::makePodcast(*ctx, "http://127.0.0.1/other.xml", "Lighthouse");
      save();
    });
    // Stored after the save block, since the image key is built from each podcast's uuid. The fill
    // values 200 and 60 make the two pictures differ.
    podcastArtwork = storeArtwork(podcast, 200);
    otherArtwork = storeArtwork(other, 60);
  }
  // Takes the pane off the shared window, which would otherwise keep it and its observer alive
  // into the next test.
  void TearDown() override { plat::ui::Screen::main().window()->setRootViewController(nullptr); }

  // The podcast's artwork at the panes' size, in the image store's memory.
  static plat::image::ImageRef storeArtwork(const BWPodcast& p, uint8_t value) {
    auto bitmap = std::move(*plat::image::Bitmap::make(64, 64));
    std::fill(bitmap.data(), bitmap.data() + bitmap.stride() * 64, value);
    bitmap.markDirty();
    auto store = BWImageStore::defaultStore();
    // The size in the key must match the panes' kArtworkSize of 640, although the bitmap itself is
    // only 64 x 64; it is the key that fetchArtwork() has to hit.
    store->addImage(plat::image::Image::make(std::move(bitmap)), RWImageStore::keyForSize({640, 640}, p.uuid()));
    // Read back from the store, so tests compare a pane's image with what the store hands out.
    return store->imageInMemoryForKeySize(p.uuid(), {640, 640});
  }
  // The pane as the window's root, laid out.
  template <typename T, typename M>
  std::shared_ptr<T> show(const M& model, int64_t style = 2) {
    auto pane = plat::ui::ViewController::make<T>(model);
    // Calling view() loads the pane here, which for the gone-dark pane also starts its observer.
    // The style is set before the pane becomes root, so its first colouring on appearance already
    // uses it; the default 2 counts as a light background.
    pane->view()->setOverrideInterfaceStyle(style);
    plat::ui::Screen::main().window()->setRootViewController(pane);
    // Runs the pending layout now, so the frames can be checked as soon as show() returns.
    plat::ui::Screen::main().window()->layoutIfNeeded();
    return pane;
  }
  // Past-feed dark: subscribed, the dark counter at its limit and untouched
  // for longer than the configured interval.
  void setPastFeedDark(const BWPodcast& p, bool dark) {
    const double limit = static_cast<double>(BWUserDefaults::integerForKey("BWFeedUpdateDarkLimit"));
    // Both values are written in either direction, so a call with false fully undoes an earlier
    // call with true.
    p.setInt64("darkCount", dark ? BWPodcast::darkCountLimit() : 0);
    // The extra 100 puts the last touch clearly beyond the limit rather than exactly on it.
    p.setDate("lastTouchDate", dark ? plat::Clock::referenceNow() - limit - 100 : plat::Clock::referenceNow());
  }
  void setState(bool pastFeed, bool authentication) {
    // Both kinds of darkness are set and saved in one block, so each call moves the podcast from
    // one complete state to another.
    run([&] {
      setPastFeedDark(podcast, pastFeed);
      podcast.setAuthenticatedDark(authentication);
      save();
    });
  }

  BWPodcast podcast, other;
  plat::image::ImageRef podcastArtwork, otherArtwork;
};

// Runs the podcast, gone-dark and station panes through the same frame check, so a pane that moved
// its picture away from the shared place would fail here.
TEST_F(PlaceholderPaneTest, EveryPaneShowsItsPictureAtTheSameFrame) {
  const auto frame = makeRect(90, 136, 640, 640);
  auto placeholder = show<Placeholder>(podcast);
  EXPECT_EQ(placeholder->imageView()->frame(), frame);
  EXPECT_EQ(placeholder->imageView()->superview(), placeholder->view().get());
  // Guards the next comparison: if the store had returned null, a pane without a picture would
  // pass as equal.
  ASSERT_TRUE(podcastArtwork);
  EXPECT_EQ(placeholder->imageView()->image(), podcastArtwork);
  EXPECT_DOUBLE_EQ(placeholder->imageView()->layer()->model().borderWidth, 1 / plat::ui::Screen::main().scale());

  auto dark = show<GoneDark>(podcast);
  EXPECT_EQ(dark->imageView()->frame(), frame);
  EXPECT_EQ(dark->imageView()->image(), podcastArtwork);
  EXPECT_EQ(dark->reasonLabel()->superview(), dark->view().get());

  // An empty station is enough, because the expected icon is the same for any station in this
  // test.
  BWPlaylist station;
  auto stationPane = show<BWTVStationPlaceholderViewController>(station);
  const auto& icon = stationPane->imageView();
  EXPECT_EQ(icon->frame(), frame);
  EXPECT_EQ(icon->imageName(), "large_station_icon");
  EXPECT_TRUE(icon->image());
  EXPECT_DOUBLE_EQ(icon->alpha(), 0.3);
  // Another station shows the same faded icon, fetched again.
  const auto image = icon->image();
  stationPane->setStation(BWPlaylist());
  ASSERT_TRUE(icon->image());
  EXPECT_EQ(icon->imageName(), "large_station_icon");
  const auto &before = image->bitmap(), &after = icon->image()->bitmap();
  // Height and stride are asserted first, so the byte comparison cannot run past the end of the
  // second bitmap. Pixels are compared because a fresh fetch may give a different image object.
  ASSERT_EQ(before.height(), after.height());
  ASSERT_EQ(before.stride(), after.stride());
  EXPECT_TRUE(std::equal(before.data(), before.data() + before.stride() * before.height(), after.data()));
  EXPECT_DOUBLE_EQ(icon->alpha(), 0.3);
}

// Covers both branches of setPodcast(): before loading it only stores, after loading it fetches at
// once.
TEST_F(PlaceholderPaneTest, ANewPodcastRefreshesTheArtworkOnlyOnceLoaded) {
  auto pane = plat::ui::ViewController::make<Placeholder>(podcast);
  pane->setPodcast(other);
  // Checked before imageView() is used; that accessor makes the image view on its own and does not
  // load the pane.
  EXPECT_FALSE(pane->isViewLoaded());
  EXPECT_FALSE(pane->imageView()->image());  // nothing fetched before the view loads
  // Loading runs viewDidLoad() and so update(), which must fetch for the podcast set last, not the
  // one given to the constructor.
  pane->view();
  EXPECT_EQ(pane->imageView()->image(), otherArtwork);
  EXPECT_EQ(pane->podcast().uuid(), other.uuid());
  // Clears the layout request left by loading, so the needsLayout() check at the end can only pass
  // because of the second setPodcast().
  pane->view()->layoutIfNeeded();
  pane->setPodcast(podcast);
  EXPECT_EQ(pane->imageView()->image(), podcastArtwork);
  EXPECT_TRUE(pane->view()->needsLayout());
}

TEST_F(PlaceholderPaneTest, TheBorderAndReasonFollowTheScreensStyle) {
  // Style 1 is the dark one and 2 the light one; each round starts in one and then switches to the
  // other.
  for (const int64_t style : {1, 2}) {
    SCOPED_TRACE(style);
    const bool darkBackground = style == 1;
    auto pane = show<GoneDark>(podcast, style);
    EXPECT_EQ(pane->isDarkBackground(), darkBackground);
    EXPECT_EQ(pane->imageView()->layer()->model().borderColor,
              ColorBWAdditions::artworkBorderColorForDarkBackground(darkBackground));
    EXPECT_EQ(pane->reasonLabel()->textColor(), ColorBWAdditions::primaryTextColorForDarkBackground(darkBackground));
    // A later change of style recolours at once.
    pane->view()->setOverrideInterfaceStyle(darkBackground ? 2 : 1);
    // No new appearance or layout pass is run in between, so the colour must have come through the
    // view's interfaceStyleDidChange() and updateColors().
    EXPECT_EQ(pane->reasonLabel()->textColor(), ColorBWAdditions::primaryTextColorForDarkBackground(!darkBackground));
  }
}

// Each row sets the podcast's state before making the pane, so the reason is expected without
// waiting for a later change.
TEST_F(PlaceholderPaneTest, TheReasonByStateThirtySixPointsUnderTheArtwork) {
  const std::string pastFeed = RWLocalization::string("TV_GONE_DARK_LEVEL_2");
  const std::string authentication = RWLocalization::string("TV_GONE_DARK_AUTHENTICATION");
  const struct {
    const char* what;
    bool pastFeed, authentication;
    std::optional<std::string> reason;
  } cases[] = {
      {"not dark", false, false, std::nullopt},
      {"authentication", false, true, authentication},
      {"past feed", true, false, pastFeed},
      {"both: the past-feed reason wins", true, true, pastFeed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    setState(c.pastFeed, c.authentication);
    auto pane = show<GoneDark>(podcast);
    // The observer's first run, at once when the view loads.
    EXPECT_EQ(pane->darkReason(), c.reason);
    const auto& label = pane->reasonLabel();
    // The label shows an empty text when there is no reason, while darkReason() itself stays
    // nullopt.
    EXPECT_EQ(label->text(), c.reason.value_or(""));
    EXPECT_EQ(label->numberOfLines(), 0);
    EXPECT_EQ(label->font(), FontBWAdditions::bw_preferredFontForTextStyle("body"));
    plat::ui::Screen::main().window()->layoutIfNeeded();
    const auto f = label->frame();
    EXPECT_EQ(f.origin.x, 90);
    EXPECT_EQ(f.size.width, 640);
    // The frame starts above the capitals by the font's offset; adding it back gives 136 + 640 +
    // 36 = 812 whatever the font's size.
    EXPECT_DOUBLE_EQ(f.origin.y + FontBWAdditions::bw_offsetFromCapHeightToAscent(label->font()), 136 + 640 + 36);
    // The expected height is measured the way the pane does it, so it holds for an empty reason as
    // well as a wrapped one.
    EXPECT_DOUBLE_EQ(f.size.height, label->sizeThatFits({640, 1e9}).height);
  }
}

// Walks one pane through dark, not dark, dark for another reason, and then a different podcast,
// without making it again.
TEST_F(PlaceholderPaneTest, TheReasonFollowsThePodcastsRecord) {
  // Starts dark, so that the reason going away is a change the test can see.
  setState(false, true);
  auto pane = show<GoneDark>(podcast);
  ASSERT_TRUE(pane->darkReason());
  // A reset elsewhere: the podcast is no longer dark, the artwork stays.
  setState(false, false);
  // Changes to the record reach the pane through the main queue, so the test keeps that running
  // until the reason changes instead of checking straight after the save.
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return !pane->darkReason(); }));
  EXPECT_EQ(pane->reasonLabel()->text(), "");
  EXPECT_EQ(pane->imageView()->image(), podcastArtwork);
  // Going dark again past the feed shows that reason.
  setState(true, false);
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return pane->darkReason().has_value(); }));
  EXPECT_EQ(pane->reasonLabel()->text(), RWLocalization::string("TV_GONE_DARK_LEVEL_2"));

  // Another podcast given to the pane is followed instead.
  run([&] {
    // Made dark by authentication before the pane gets it, while the pane still shows the
    // past-feed reason; the wait below therefore ends only when the other podcast's state is read.
    other.setAuthenticatedDark(true);
    save();
  });
  pane->setPodcast(other);
  ASSERT_TRUE(plat::testing::runMainUntil(
      [&] { return pane->darkReason() == RWLocalization::string("TV_GONE_DARK_AUTHENTICATION"); }));
  // Changes of the first podcast no longer reach it.
  setState(false, false);
  // updateDarkReason() reads podcast(), which is now the other one, so clearing its state is what
  // empties the reason.
  run([&] {
    other.setAuthenticatedDark(false);
    save();
  });
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return !pane->darkReason(); }));
}

// Checks ownership: the pane owns the observer and the observer owns the handler, so a handler
// holding the pane strongly would close a cycle and the pane would never go.
TEST_F(PlaceholderPaneTest, APaneGoneStopsFollowing) {
  setState(false, true);
  std::weak_ptr<GoneDark> weak;
  {
    auto pane = show<GoneDark>(podcast);
    ASSERT_TRUE(pane->darkReason());
    weak = pane;
    // Drops the window's reference; the end of the block drops the test's own, leaving just the
    // weak one.
    plat::ui::Screen::main().window()->setRootViewController(nullptr);
  }
  EXPECT_TRUE(weak.expired());
  // Its handler held the pane weakly: a change after it went reaches nobody.
  setState(false, false);
}

}  // namespace
