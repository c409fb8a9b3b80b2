// The TV podcast settings split: its title, columns and table, the settings
// delegate reaching the table, and the info pane with its description
// screen.
#include "podcasts/Source/QTV/BWVIRazevivEettingsSplitViewController.h"

#include <gtest/gtest.h>

#include "platform/testing/RunMainUntil.h"
#include "platform/ui/ExpandingTextView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIClock.h"
#include "platform/ui/Window.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/QTV/BWTVPodcastDescriptionViewController.h"
#include "podcasts/Source/QTV/BWTVPodcastInfoViewController.h"
#include "podcasts/Source/QTV/BWVIRazevivEettingsListViewController.h"

namespace {

using plat::image::makeRect;

// The tests compare only which delegate object the table holds, so the callbacks do nothing.
struct Heard : BWPodcastSettingsViewControllerDelegate {
  void podcastSettingsChangedSortAscending(BWPodcastSettingsViewController&, bool) override {}
  void podcastSettingsChangedPlaybackOrderAscending(BWPodcastSettingsViewController&, bool) override {}
  void podcastSettingsChangedSubscribed(BWPodcastSettingsViewController&, bool) override {}
  void podcastSettingsChangedNotifications(BWPodcastSettingsViewController&, bool) override {}
  void podcastSettingsChangedEpisodeLimit(BWPodcastSettingsViewController&, int64_t) override {}
  void podcastSettingsChangedDeletedPlayedEpisodes(BWPodcastSettingsViewController&, int64_t) override {}
};

// Gives each test a saved podcast in the library's main-queue context and a way to put a screen in
// the main window. The title contains quotation marks, so the title checks also show that they
// come through unchanged.
class TVPodcastSettingsTest : public bw_testing::LibraryContextTest {
 protected:
  void SetUp() override {
    // This setting and the main window outlive a single test, so TearDown puts both back.
    plat::ui::UIClock::setInstant(true);
    rw_testing::useBuildTreeMainBundle();
    LibraryContextTest::SetUp();
    main = BWLibrary::sharedInstance().mainQueueContext();
    podcast = bw_testing::makePodcast(*main, "http://127.0.0.1/m.xml", "Morning \"Notes\"");
    // A fatal failure here makes gtest skip the test body, so no test runs on an unsaved podcast.
    ASSERT_TRUE(ManagedObjectContextBWAdditions::saveInCurrentBlock(*main));
  }
  void TearDown() override {
    // Takes the last screen out of the shared window, so the next test does not start with it in
    // place.
    window()->setRootViewController(nullptr);
    plat::ui::UIClock::setInstant(false);
  }
  static const std::shared_ptr<plat::ui::Window>& window() { return plat::ui::Screen::main().window(); }
  // Pushes the screen above a blank root without animation, then forces layout so that frames can
  // be read as soon as this returns.
  void show(const plat::ui::ViewControllerRef& screen) {
    auto nav = std::make_shared<plat::ui::NavigationController>(std::make_shared<plat::ui::ViewController>());
    window()->setRootViewController(nav);
    nav->pushViewController(screen, false);
    window()->layoutIfNeeded();
  }
  std::shared_ptr<plat::objectgraph::ObjectContext> main;
  BWPodcast podcast;
};

// The expected frames add up to a 1920 by 1080 screen: columns of 1060 and 860 across, and on the
// right a top margin of 95 plus 985 of height. The table is 680 wide at x 90, which leaves 90 on
// its other side within the 860.
TEST_F(TVPodcastSettingsTest, TitleColumnsAndTheTableWithItsRows) {
  auto screen = plat::ui::ViewController::make<BWVIRazevivEettingsSplitViewController>(podcast);
  EXPECT_EQ(screen->title(), "Morning \"Notes\" Settings");
  // No argument means a null podcast, so the title has no prefix.
  EXPECT_EQ(plat::ui::ViewController::make<BWVIRazevivEettingsSplitViewController>()->title(), "Settings");
  show(screen);
  EXPECT_EQ(BWTVSettingsSplitViewController::leftColumnWidth(), 1060);
  EXPECT_EQ(screen->podcastInfoViewController()->view()->frame(), makeRect(0, 0, 1060, 1080));
  EXPECT_EQ(screen->settingsNavigationController()->view()->frame(), makeRect(1060, 95, 860, 985));
  auto& table = screen->podcastSettingsViewController()->tableView();
  EXPECT_EQ(table.frame(), makeRect(90, 0, 680, 985));
  // The index path is arbitrary, because the override returns the same height for every row.
  EXPECT_EQ(screen->podcastSettingsViewController()->heightForRow(table, {1, 2}), 66);
  EXPECT_EQ(screen->podcastSettingsViewController()->uuid(), podcast.uuid());
}

// Covers both paths of setSettingsDelegate: stored until viewDidLoad builds the table, and
// forwarded once the table exists. The split screen holds its delegate weakly, so the local shared
// pointers keep both objects alive for the comparisons.
TEST_F(TVPodcastSettingsTest, TheDelegateSetBeforeTheViewLoadsReachesTheTableAndLaterAtOnce) {
  auto heard = std::make_shared<Heard>(), later = std::make_shared<Heard>();
  auto screen = plat::ui::ViewController::make<BWVIRazevivEettingsSplitViewController>(podcast);
  screen->setSettingsDelegate(heard);
  // The table is created in viewDidLoad, so it must still be null here; otherwise the next check
  // would not exercise the stored delegate.
  EXPECT_FALSE(screen->podcastSettingsViewController());
  show(screen);
  EXPECT_EQ(screen->podcastSettingsViewController()->delegate(), heard);
  screen->setSettingsDelegate(later);
  EXPECT_EQ(screen->podcastSettingsViewController()->delegate(), later);
}

// Runs the same checks for a description with tags and an entity and for an empty one. The frames
// must be equal in both, which shows that the text's place does not shrink when there is nothing
// to show.
TEST_F(TVPodcastSettingsTest, TheInfoPaneStripsMarkupKeepsAnEmptyDescriptionsPlaceAndPresentsThePlainTitle) {
  struct Case {
    std::string description, shown;
  };
  for (const Case& c : {Case{"<p>Coffee &amp; <b>news</b></p>", "Coffee & news"}, Case{"", ""}}) {
    SCOPED_TRACE(c.description);
    podcast.setString("itemDescription", c.description);
    auto pane = plat::ui::ViewController::make<BWTVPodcastInfoViewController>(podcast);
    show(pane);
    // Gives the pane the size it has as the left column of the split screen, since here it is
    // shown on its own.
    pane->view()->setFrame(makeRect(0, 0, 1060, 1080));
    pane->view()->layoutIfNeeded();
    // The artwork is centred across the column: 210 + 640 + 210 = 1060.
    EXPECT_EQ(pane->artworkView()->frame(), makeRect(210, 220, 640, 640));
    // One point divided by the screen's scale is one device pixel.
    EXPECT_EQ(pane->artworkView()->layer()->model().borderWidth, 1 / plat::ui::Screen::main().scale());
    const auto& text = pane->descriptionView();
    // The artwork ends at 220 + 640 = 860 and the text starts 50 below it, at 910. Its height is
    // 1080 - 860 - 100 = 120, so it ends at 1030, 50 above the bottom.
    EXPECT_EQ(text->frame(), makeRect(210, 910, 640, 1080 - 860 - 100));
    EXPECT_EQ(text->numberOfLines(), 4);
    EXPECT_EQ(text->attributedText().utf8(), c.shown);
    // Calls the handler directly, in place of a selection made by the user.
    text->selectionHandler()();
    // The cast gives null when the top screen is of another class, so one lambda serves to wait
    // for both the arrival and the departure of the description screen.
    auto shown = [] { return dynamic_cast<BWTVPodcastDescriptionViewController*>(window()->topViewController().get()); };
    ASSERT_TRUE(plat::testing::runMainUntil([&] { return shown() != nullptr; }));
    auto* screen = shown();
    ASSERT_TRUE(screen);
    // The description screen carries the podcast's own title, without the "Settings" suffix.
    EXPECT_EQ(screen->titleText(), "Morning \"Notes\"");
    EXPECT_EQ(screen->descriptionText(), c.shown);
    screen->dismiss(false);
    // The screen must be gone before the next case, or that case's wait could be met by this one.
    ASSERT_TRUE(plat::testing::runMainUntil([&] { return shown() == nullptr; }));
  }
}

}  // namespace
