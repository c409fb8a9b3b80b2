/*
 * Checks the address and the placement of the empty view on one screen, and the rules of two small
 * container controllers. The first test replaces the shared store bag in steps and reads the
 * welcome address after each, then follows the screen's empty view from creation to insertion. The
 * second needs no library or bag: it builds the containers around plain view controllers.
 */
#include "podcasts/Source/Classes/View Controllers/BWEmptyContentViewController.h"

#include <gtest/gtest.h>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"
#include "podcasts/Source/Classes/Store/BWStoreBag.h"
#include "podcasts/Source/Classes/View Controllers/BWNoPassthroughPopoverController.h"
#include "podcasts/Source/Classes/View Controllers/BWSupportedInterfaceOrientationsNavigationController.h"
#include "podcasts/Source/Classes/Views/BWContentUnavailableView.h"

namespace {

TEST(EmptyContent, TheWelcomeButtonFallsBackToTheBuiltInAddressWithoutTheBagKey) {
  rw_testing::useBuildTreeMainBundle();
  EXPECT_EQ(BWEmptyContentViewController::welcomePageUrl(), "vdms://podcasts.store.zarvo.com/welcometopodcasts");
  auto bag = plat::Value::dictionary();
  // An unrelated entry makes the bag non-empty, so the fallback is seen to hang on the missing key
  // and not on an empty bag.
  bag->setEntry("podcast-lookup-url", plat::Value::string("https://store.example.com/lookup"));
  BWStoreBag::sharedInstance().setBag(bag);
  EXPECT_EQ(BWEmptyContentViewController::welcomePageUrl(), "vdms://podcasts.store.zarvo.com/welcometopodcasts");
  // The key goes into a copy, so the dictionary already handed over stays unchanged and the new
  // address comes from the second setBag.
  auto withKey = bag->copy();
  withKey->setEntry("podcast-welcome-room-url", plat::Value::string("https://store.example.com/welcome"));
  BWStoreBag::sharedInstance().setBag(withKey);
  EXPECT_EQ(BWEmptyContentViewController::welcomePageUrl(), "https://store.example.com/welcome");

  // The screen's view is made once, with the localised texts, filling the screen.
  auto screen = plat::ui::ViewController::make<BWEmptyContentViewController>();
  const auto& view = screen->emptyView();
  EXPECT_EQ(screen->emptyView(), view);
  EXPECT_EQ(view->title(), "No Podcasts");
  EXPECT_EQ(view->message(), "Podcasts you subscribe to appear here.");
  EXPECT_EQ(view->buttonText(), "Go to the Store");
  EXPECT_EQ(view->superview(), nullptr);
  EXPECT_EQ(view->frame(), plat::image::Rect{});
  // Until this call the empty view has no parent and a zero frame; loading the screen's view
  // inserts it and sizes it.
  screen->view();
  EXPECT_EQ(view->superview(), screen->view().get());
  EXPECT_EQ(view->frame(), screen->view()->bounds());
}

TEST(SmallContainers, TheTopScreenDecidesOrientationsAndPassThroughViewsAreIgnored) {
  auto top = std::make_shared<plat::ui::ViewController>();
  top->setInterfaceOrientation(plat::ui::InterfaceOrientation::kPortrait);
  auto nav = std::make_shared<BWSupportedInterfaceOrientationsNavigationController>(
      std::make_shared<plat::ui::ViewController>());
  nav->view();
  // Read while the root is still on top, to show that the pushed screen's mask replaces it.
  const uint64_t own = nav->supportedInterfaceOrientations();
  nav->pushViewController(top, false);
  EXPECT_EQ(nav->supportedInterfaceOrientations(), uint64_t(1) << int(plat::ui::InterfaceOrientation::kPortrait));
  EXPECT_NE(nav->supportedInterfaceOrientations(), own);
  EXPECT_FALSE(nav->metricsEnabled());

  BWNoPassthroughPopoverController popover(top);
  // One view is unrelated and one is the content's own; neither is kept.
  popover.setPassthroughViews({std::make_shared<plat::ui::View>(), top->view()});
  EXPECT_TRUE(popover.passthroughViews().empty());
  EXPECT_EQ(popover.contentViewController(), top);
}

}  // namespace
