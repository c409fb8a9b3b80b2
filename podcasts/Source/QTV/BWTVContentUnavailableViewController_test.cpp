/*
 * Tests the empty-state screens from the outside: their texts and pictures, the frames worked out
 * from font metrics, and what their buttons do. The fixture sets up the bundle that texts and
 * pictures come from, and shown() gives a screen a fixed size and runs its layout so that frames
 * can be compared. Expected texts come from the string table file and expected heights from a
 * separate label, so the checks do not lean on the overlay's own measuring code. One test drives
 * the overlay view by itself, and the last one works on the shared application controller and
 * takes its tab bar out again.
 */
#include "podcasts/Source/QTV/BWTVContentUnavailableViewController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/device/Hardware.h"
#include "platform/plist/Plist.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"
#include "podcasts/Source/QTV/BWApplication.h"
#include "podcasts/Source/QTV/BWTVApplicationController.h"
#include "podcasts/Source/QTV/BWTVContentUnavailableView.h"
#include "podcasts/Source/QTV/BWTVMyPodcastsNoPodcastsViewController.h"
#include "podcasts/Source/QTV/BWTVMyStationsNoPodcastsViewController.h"
#include "podcasts/Source/QTV/BWTVMyStationsNoStationsViewController.h"
#include "podcasts/Source/QTV/BWTVStoreComingSoonViewController.h"
#include "podcasts/Source/QTV/BWTVUnplayedNoEpisodesViewController.h"
#include "podcasts/Source/QTV/BWTVUnplayedNoPodcastsViewController.h"

namespace {

using plat::image::Rect;
using plat::image::Size;
using Screen = BWTVContentUnavailableViewController;
constexpr double kUnbounded = std::numeric_limits<double>::max();

// The bundle's string table, read as a file beside the code under test.
std::string text(const std::string& key) {
  // The environment variable GX_SOURCE_DIR has to be set to the source root before the tests run.
  auto table = plat::plist::readFile(std::string(std::getenv("GX_SOURCE_DIR")) + "/podcasts/Resources/Localizable.plist");
  EXPECT_TRUE(table);
  auto entry = table ? table->entry(key) : nullptr;
  EXPECT_TRUE(entry) << key;
  // A missing key has already failed the test above; the empty string lets the remaining checks go
  // on.
  return entry ? entry->str() : "";
}

// Rounded as a device pixel of the main screen.
double pixel(double v) {
  const double scale = plat::device::mainScreenScale();
  // At scale 2, 326.3 becomes 652.6, rounds to 653 and gives 326.5.
  return std::round(v * scale) / scale;
}

// The height from the cap line of the first line to the last baseline of a
// text laid out at `width` in the style.
struct Block {
  // fitted is the height of the whole label box, cap the space above the capitals and descent the
  // space below the last baseline. Both spaces are positive and are subtracted: 92 - 12 - 10
  // leaves a text block of 70.
  double fitted, cap, descent;
};
// Takes the spaces straight from the font's metrics and not from the helper functions the view
// calls, so an error in those would show as a difference. The style and the unlimited lines must
// match the view's labels, or the fitted heights would differ.
Block measure(const std::string& s, plat::ui::TextStyle style, double width) {
  plat::ui::Label probe;
  probe.setFont(plat::ui::Font::preferred(style));
  probe.setNumberOfLines(0);
  probe.setText(s);
  const auto& f = probe.font();
  return {probe.sizeThatFits({width, kUnbounded}).height, f.ascender() - f.capHeight(), f.descender()};
}

// Brings a screen to its final frames. view() loads it, the first layout pass sizes and centres
// the overlay, and only then can the overlay place its parts within that width, so the order
// matters. The overlay is asked directly so that its own frames are settled before a test reads
// them.
std::shared_ptr<Screen> shown(std::shared_ptr<Screen> screen) {
  screen->view()->setFrame({{0, 0}, {1920, 1080}});
  screen->view()->layoutIfNeeded();
  screen->emptyOverlay()->layoutIfNeeded();
  return screen;
}

double bottom(const Rect& r) { return r.origin.y + r.size.height; }

// Counts the requests, so a test can tell one call from none or several.
struct NoStationsDelegate : BWTVMyStationsNoStationsViewControllerDelegate {
  int asked = 0;
  void presentCreateNewStationViewController() override { ++asked; }
};

class TVEmptyStates : public ::testing::Test {
 protected:
  // Runs before each test, because the screens look up their texts and picture in the main bundle
  // as they are made.
  void SetUp() override { rw_testing::useBuildTreeMainBundle(); }
};

// Runs one set of checks over a table of screens. A null button key means that the state must show
// no button at all.
TEST_F(TVEmptyStates, EachStateShowsItsTextsPictureAndButton) {
  const struct Case {
    const char* name;
    // A factory and not a finished screen, so each one is made inside its own trace and a failure
    // carries the case's name.
    std::function<std::shared_ptr<Screen>()> make;
    const char* titleKey;
    const char* messageKey;
    const char* buttonKey;
  } cases[] = {
      {"my podcasts", [] { return Screen::make<BWTVMyPodcastsNoPodcastsViewController>(); },
       "MY_PODCASTS_NO_PODCASTS_TITLE", "MY_PODCASTS_NO_PODCASTS_MESSAGE", "MY_PODCASTS_NO_PODCASTS_BUTTON"},
      {"stations, no podcasts", [] { return Screen::make<BWTVMyStationsNoPodcastsViewController>(); },
       "MY_STATIONS_NO_PODCASTS_TITLE", "MY_STATIONS_NO_PODCASTS_MESSAGE", "MY_STATIONS_NO_PODCASTS_BUTTON"},
      {"unplayed, no podcasts", [] { return Screen::make<BWTVUnplayedNoPodcastsViewController>(); },
       "UNPLAYED_NO_PODCASTS_TITLE", "UNPLAYED_NO_PODCASTS_MESSAGE", "UNPLAYED_NO_PODCASTS_BUTTON"},
      {"unplayed, none unplayed", [] { return Screen::make<BWTVUnplayedNoEpisodesViewController>(); },
       "UNPLAYED_NO_UNPLAYED_EPISODES_TITLE", "UNPLAYED_NO_UNPLAYED_EPISODES_MESSAGE", nullptr},
      {"store coming soon", [] { return Screen::make<BWTVStoreComingSoonViewController>(); },
       "PODCAST_STORE_COMING_SOON_TITLE", "PODCAST_STORE_COMING_SOON_MESSAGE", nullptr},
      {"no stations", [] { return Screen::make<BWTVMyStationsNoStationsViewController>(); },
       "MY_STATIONS_NO_STATIONS_TITLE", "MY_STATIONS_NO_STATIONS_MESSAGE", "MY_STATIONS_NO_STATIONS_BUTTON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto screen = shown(c.make());
    const auto& overlay = screen->emptyOverlay();
    // The overlay has to sit directly in the screen's view, because layoutOverlay() computes its
    // frame in that view's coordinates.
    EXPECT_EQ(overlay->superview(), screen->view().get());
    EXPECT_EQ(overlay->title(), text(c.titleKey));
    EXPECT_EQ(overlay->message(), text(c.messageKey));
    ASSERT_TRUE(overlay->image());
    EXPECT_EQ(overlay->imageView()->imageName(), "emptyview_podcast");
    // The picture's frame is sized when the image is set and layout only moves it, so a height of
    // zero would mean that step was missed.
    EXPECT_GT(overlay->imageView()->frame().size.height, 0);
    EXPECT_DOUBLE_EQ(overlay->titleLabel()->alpha(), 0.6);
    EXPECT_DOUBLE_EQ(overlay->messageLabel()->alpha(), 0.4);
    EXPECT_DOUBLE_EQ(overlay->imageView()->alpha(), 0.3);
    if (c.buttonKey) {
      // Stops the test here if there is no button, since the next lines read through the pointer.
      ASSERT_TRUE(overlay->button());
      EXPECT_EQ(overlay->button()->titleForState(plat::ui::controlstate::kNormal), text(c.buttonKey));
      EXPECT_EQ(overlay->button()->superview(), overlay.get());
    } else {
      EXPECT_FALSE(overlay->button());
    }
  }
}

// The frames come from the fonts' metrics at 1920 x 1080: title cap line on
// the block's top, picture 60 below the title's baseline, button 60 below
// the picture, message cap line 80 below; the block centred by the height
// that leaves the button out.
TEST_F(TVEmptyStates, FramesFollowTheFontsMetricsAndCentreOnPixels) {
  // The two screens also differ in their texts, so the expected height is worked out afresh in
  // each round.
  for (bool withButton : {false, true}) {
    SCOPED_TRACE(withButton ? "with a button" : "without a button");
    auto screen = withButton ? shown(Screen::make<BWTVMyPodcastsNoPodcastsViewController>())
                             : shown(Screen::make<BWTVUnplayedNoEpisodesViewController>());
    const auto& overlay = screen->emptyOverlay();
    const Block title = measure(overlay->title(), plat::ui::TextStyle::kTitle2, 1920);
    const Block message = measure(overlay->message(), plat::ui::TextStyle::kBody, 1920);
    const Size picture = overlay->image()->size();
    // With a title of 70, a picture 300 high and a message of 90, this is 70 + 60 + 300 + 80 + 90
    // = 600. The button is absent from the sum in both rounds.
    const double height = (title.fitted - title.cap - title.descent) + 60 + picture.height + 80 +
                          (message.fitted - message.cap - message.descent);

    const Rect block = overlay->frame();
    EXPECT_DOUBLE_EQ(block.size.width, 1920);
    EXPECT_DOUBLE_EQ(block.size.height, height);
    // The block takes the full width offered, so nothing is left over to centre sideways.
    EXPECT_DOUBLE_EQ(block.origin.x, 0);
    // A height of 600 leaves 480 points, so the block starts at 240.
    EXPECT_DOUBLE_EQ(block.origin.y, pixel((1080 - height) / 2));

    const Rect t = overlay->titleLabel()->frame();
    // The box begins above the block's top edge by the space over the capitals, which puts the
    // letters on the edge.
    EXPECT_DOUBLE_EQ(t.origin.y, -title.cap);
    EXPECT_DOUBLE_EQ(t.size.height, title.fitted);
    EXPECT_DOUBLE_EQ(t.origin.x, pixel((1920 - t.size.width) / 2));
    const Rect i = overlay->imageView()->frame();
    EXPECT_EQ(i.size, picture);
    // A title box 92 high at -12 ends at 80. Less the 10 below its baseline and plus 60, the
    // picture starts at 130, the same as 70 + 60 in the sum.
    EXPECT_DOUBLE_EQ(i.origin.y, bottom(t) - title.descent + 60);
    EXPECT_DOUBLE_EQ(i.origin.x, pixel((1920 - picture.width) / 2));
    // Moves down to the button's bottom when there is one, as the message hangs from whichever
    // comes last.
    double above = bottom(i);
    if (withButton) {
      const Rect b = overlay->button()->frame();
      EXPECT_DOUBLE_EQ(b.origin.y, bottom(i) + 60);
      EXPECT_DOUBLE_EQ(b.origin.x, pixel((1920 - b.size.width) / 2));
      EXPECT_GT(b.size.height, 0);
      above = bottom(b);
    }
    const Rect m = overlay->messageLabel()->frame();
    // A picture 300 high at 130 ends at 430, so the message's cap line is at 510, and its box
    // starts higher by the space over the capitals. A button 70 high lies from 490 to 560 and
    // moves the cap line to 640.
    EXPECT_DOUBLE_EQ(m.origin.y, above + 80 - message.cap);
    EXPECT_DOUBLE_EQ(m.origin.x, pixel((1920 - m.size.width) / 2));

    // The content's last baseline: at the reported height without a button,
    // lower by the button and its 60 points with one, and still on screen.
    const double lastBaseline = bottom(m) - message.descent;
    // For a button 70 high this is 130. In the example the last baseline falls at 510 + 90 = 600
    // without the button, the reported height, and at 640 + 90 = 730 with it.
    const double extra = withButton ? overlay->button()->frame().size.height + 60 : 0;
    EXPECT_DOUBLE_EQ(lastBaseline, height + extra);
    // Checks the whole label boxes, which reach a little beyond the cap line and the last baseline
    // at either end.
    EXPECT_LE(block.origin.y + bottom(m), 1080);
    EXPECT_GE(block.origin.y + t.origin.y, 0);
  }
}

// Covers both ways a value reaches the overlay: stored first and taken when the overlay is made,
// or passed on by the setter afterwards.
TEST_F(TVEmptyStates, TextsSetBeforeTheOverlayAreShownAndLaterOnesPassedOn) {
  // The base class has no state of its own, so what is shown comes from the setters alone.
  auto screen = Screen::make<Screen>();
  screen->setPrimaryText("Early title");
  screen->setSecondaryText("Early message");
  screen->setButtonTitle(std::string("Early button"));
  shown(screen);
  // Refers to the controller's own member, so the checks below keep looking at the overlay that
  // the later setters change.
  const auto& overlay = screen->emptyOverlay();
  EXPECT_EQ(overlay->title(), "Early title");
  EXPECT_EQ(overlay->message(), "Early message");
  ASSERT_TRUE(overlay->button());
  EXPECT_EQ(overlay->button()->titleForState(plat::ui::controlstate::kNormal), "Early button");
  // No image was set, and the overlay was still made and laid out without one.
  EXPECT_FALSE(overlay->image());

  // Kept as a number, since the frame changes in the next layout pass.
  const double before = overlay->frame().size.height;
  screen->setPrimaryText("A later title long enough to take more than one line when the screen is narrow");
  screen->setSecondaryText("Later message");
  screen->setImage(plat::image::Image::make(std::move(plat::image::Bitmap::make(100, 50)).value()));
  // Has to come before the frame is changed, because a new size could ask for layout by itself and
  // hide a setter that did not.
  EXPECT_TRUE(screen->view()->needsLayout());
  // At 400 points the long title should wrap, so the new height reflects both the extra lines and
  // the picture.
  screen->view()->setFrame({{0, 0}, {400, 1080}});
  screen->view()->layoutIfNeeded();
  EXPECT_EQ(overlay->title(), screen->primaryText());
  EXPECT_EQ(overlay->message(), "Later message");
  ASSERT_TRUE(overlay->image());
  EXPECT_EQ(overlay->imageView()->frame().size, (Size{100, 50}));
  EXPECT_GT(overlay->frame().size.height, before);
  EXPECT_DOUBLE_EQ(overlay->frame().size.width, 400);

  // The button is replaced at once, so no layout pass is needed before checking it.
  screen->setButtonTitle(std::string("Later button"));
  ASSERT_TRUE(overlay->button());
  EXPECT_EQ(overlay->button()->titleForState(plat::ui::controlstate::kNormal), "Later button");
  // Goes through the controller, which turns no title into an empty one for the overlay.
  screen->setButtonTitle(std::nullopt);
  EXPECT_FALSE(overlay->button());
}

// Uses the overlay without a controller or a window, so setButton() has no focus engine to notify
// here.
TEST_F(TVEmptyStates, AnEmptyTitleOrAMissingTargetOrActionRemovesTheButton) {
  BWTVContentUnavailableView view;
  // Only its address matters: it stands as the target and must not be null.
  int token = 0;
  int pressed = 0;
  plat::ui::Control::Action action = [&](plat::ui::Control&) { ++pressed; };
  // Each case spoils one of the four arguments and keeps the other three good, so the removal can
  // be put down to that argument.
  const struct {
    const char* name;
    std::string title;
    const void* target;
    std::string actionName;
    plat::ui::Control::Action action;
  } cases[] = {
      {"empty title", "", &token, "go:", action},
      {"no target", "Go", nullptr, "go:", action},
      {"no action name", "Go", &token, "", action},
      {"no action", "Go", &token, "go:", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case with a working button, so there is something to remove.
    view.setButtonTitle("Go", &token, "go:", action);
    // A copy of the pointer keeps the old button alive after the view lets go of it, so its
    // superview can still be read.
    auto old = view.button();
    ASSERT_TRUE(old);
    EXPECT_EQ(old->superview(), &view);
    view.setButtonTitle(c.title, c.target, c.actionName, c.action);
    EXPECT_FALSE(view.button());
    EXPECT_EQ(old->superview(), nullptr);
  }
  // A new button replaces the old one and sends its action on the select press.
  view.setButtonTitle("One", &token, "go:", action);
  auto one = view.button();
  view.setButtonTitle("Two", &token, "go:", action);
  EXPECT_EQ(one->superview(), nullptr);
  size_t buttons = 0;
  // Each comparison adds 0 or 1. Counting the subviews would show an old button left behind, which
  // button() alone could not.
  for (const auto& v : view.subviews()) buttons += std::dynamic_pointer_cast<plat::ui::Button>(v) != nullptr;
  EXPECT_EQ(buttons, 1u);
  view.button()->sendActions(plat::ui::controlevent::kPrimaryActionTriggered);
  // One event gives one call, and the total also shows that replacing and removing buttons ran no
  // action.
  EXPECT_EQ(pressed, 1);
}

// Presses the buttons and looks at the effect: three screens switch the application's tab bar, and
// the stations screen calls its delegate.
TEST_F(TVEmptyStates, TheButtonsSelectTheFeaturedTabOrAskTheDelegate) {
  // The application controller's tab bar: six tabs under its first screen.
  BWTVApplicationController& app = BWApplication::appController();
  auto tabs = plat::ui::ViewController::make<plat::ui::TabBarController>();
  std::vector<plat::ui::ViewControllerRef> screens;
  // Six screens make both tab 5, where each round starts, and tab 2, where it should end, valid
  // choices.
  for (int i = 0; i < 6; ++i) screens.push_back(plat::ui::ViewController::make<plat::ui::ViewController>());
  tabs->setViewControllers(screens);
  tabs->view();  // its tabs become its children when its view loads
  app.navigationController()->view();  // its root is pushed when its view loads
  ASSERT_FALSE(app.navigationController()->viewControllers().empty());
  const auto& first = app.navigationController()->viewControllers().front();
  first->addChildViewController(tabs);
  // Confirms that the application controller finds this tab bar under its first screen; without
  // that the presses below would have nothing to switch.
  ASSERT_EQ(app.tabBarController(), tabs);
  const std::function<std::shared_ptr<Screen>()> featured[] = {
      [] { return Screen::make<BWTVMyPodcastsNoPodcastsViewController>(); },
      [] { return Screen::make<BWTVMyStationsNoPodcastsViewController>(); },
      [] { return Screen::make<BWTVUnplayedNoPodcastsViewController>(); },
  };
  for (const auto& make : featured) {
    // Goes back to another tab in each round. Otherwise the later screens would pass on the
    // selection left by the first.
    tabs->setSelectedIndex(5);
    auto screen = shown(make());
    screen->emptyOverlay()->button()->sendActions(plat::ui::controlevent::kPrimaryActionTriggered);
    EXPECT_EQ(tabs->selectedIndex(), 2u);
    // Asks the application controller as well as the tab bar, so the two must agree.
    EXPECT_EQ(app.selectedTabIndex(), 2u);
  }
  // The application controller is shared, so the tab bar is taken out again and does not stay
  // under its first screen.
  tabs->removeFromParentViewController();

  // The local pointer keeps the delegate alive, as the screen holds it only weakly.
  auto delegate = std::make_shared<NoStationsDelegate>();
  auto screen = Screen::make<BWTVMyStationsNoStationsViewController>(delegate);
  shown(screen)->emptyOverlay()->button()->sendActions(plat::ui::controlevent::kPrimaryActionTriggered);
  EXPECT_EQ(delegate->asked, 1);
  delegate.reset();  // weak: a gone delegate is not asked
  // The screen and its button outlive the delegate. The press has to pass without a crash, as
  // there is no count left to read.
  screen->emptyOverlay()->button()->sendActions(plat::ui::controlevent::kPrimaryActionTriggered);
  // The same press on a screen that was given no delegate from the start.
  auto without = shown(Screen::make<BWTVMyStationsNoStationsViewController>());
  without->emptyOverlay()->button()->sendActions(plat::ui::controlevent::kPrimaryActionTriggered);
}

}  // namespace
