/*
 * Installs the controller object in a script host, calls it from a script and then runs the main
 * queue until the tab has changed. It works on the shared application controller, with a tab bar
 * added under its first screen for the test and removed at the end.
 */
#include "podcasts/Source/QTV/MusicJSNowPlayingController.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/testing/RunMainUntil.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "podcasts/Source/QTV/BWJSTestSupport.h"
#include "podcasts/Source/QTV/BWTVApplicationController.h"

namespace {

// The script's call returns at once; the tab changes on the main queue.
TEST(MusicJSNowPlayingControllerTest, AScriptPresentsNowPlayingOnTheMainQueue) {
  BWTVApplicationController& tabs = BWTVApplicationController::shared();
  auto bar = plat::ui::ViewController::make<plat::ui::TabBarController>();
  std::vector<plat::ui::ViewControllerRef> screens;
  // Six tabs make index 5, the one expected to be selected, the last.
  for (int i = 0; i < 6; ++i) screens.push_back(plat::ui::ViewController::make<plat::ui::ViewController>());
  bar->setViewControllers(screens);
  bar->view();  // its tabs become its children when its view loads
  tabs.navigationController()->view();  // its root is pushed when its view loads
  // The call to front() below needs at least one screen.
  ASSERT_FALSE(tabs.navigationController()->viewControllers().empty());
  tabs.navigationController()->viewControllers().front()->addChildViewController(bar);
  // Starts away from tab 5, so the wait below cannot succeed before the presentation has run.
  bar->setSelectedIndex(2);
  // The counter belongs to the shared controller and may not start at zero, so the test compares
  // the difference.
  const uint64_t before = tabs.nowPlayingPresentations();
  bw_testing::ScriptHost host;
  auto object = std::make_shared<MusicJSNowPlayingController>(host.context);
  object->setAppController(&tabs);
  ASSERT_TRUE(host.install("NowPlayingController", object).ok());
  auto status = host.run(
      "test.report(typeof NowPlayingController.presentNowPlayingView);"
      "test.report(typeof NowPlayingController.presentNowPlayingView());");
  ASSERT_TRUE(status.ok()) << status.toString();
  auto reports = host.reports->values();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0]->str(), "function");
  // The empty ValueRef returned by the exported selector reaches the script as undefined.
  EXPECT_EQ(reports[1]->str(), "undefined");
  // The presentation was only posted, so the main queue has to run before the selection can
  // change.
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return bar->selectedIndex() == 5; }));
  EXPECT_EQ(tabs.nowPlayingPresentations(), before + 1);

  // Without an application controller nothing is asked.
  auto alone = std::make_shared<MusicJSNowPlayingController>(host.context);
  ASSERT_TRUE(host.install("Alone", alone).ok());
  // Success here shows that a missing application controller is not reported to the script as an
  // error.
  ASSERT_TRUE(host.run("Alone.presentNowPlayingView();").ok());
  bar->removeFromParentViewController();
}

}  // namespace
