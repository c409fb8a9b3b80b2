/*
 * Drives the splash with a manual clock instead of real waiting. The tests make the clock before
 * the splash, bring the splash to the point of appearing, move time on and drain the main queue so
 * that a reveal that has come due can run. The indicator and the label do not exist before the
 * reveal, so a null pointer shows that it has not happened.
 */
#include "podcasts/Source/Classes/View Controllers/BWSplashViewController.h"

#include <gtest/gtest.h>

#include "platform/clock/ManualClock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TabBarController.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"

namespace {

// Runs the main queue until what is queued on it now has run.
void drainMain() {
  // A serial queue runs its tasks in order, so once this marker has run, everything queued before
  // it has run too. Work that those tasks queue in turn is not waited for.
  bool done = false;
  plat::SerialQueue::main()->async([&done] { done = true; });
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return done; }));
}

// Loads and lays out the view, then announces the appearance, which starts the 1.5-second wait.
// The clock must already exist by then.
std::shared_ptr<BWSplashViewController> appearing() {
  auto splash = plat::ui::ViewController::make<BWSplashViewController>();
  splash->view()->layoutIfNeeded();
  splash->sendViewWillAppear(false);
  return splash;
}

TEST(Splash, AnEmptyShellFirstAndTheIndicatorAndTextOnlyAfterOneAndAHalfSeconds) {
  rw_testing::useBuildTreeMainBundle();
  plat::ManualClock clock;
  auto splash = appearing();
  ASSERT_EQ(splash->childViewControllers().size(), 1u);
  EXPECT_TRUE(dynamic_cast<plat::ui::TabBarController*>(splash->childViewControllers()[0].get()));
  ASSERT_TRUE(splash->vc());
  EXPECT_TRUE(splash->visible());
  clock.advance(1.49);
  drainMain();
  EXPECT_FALSE(splash->spinner());
  EXPECT_FALSE(splash->label());
  clock.advance(0.01);
  drainMain();
  ASSERT_TRUE(splash->spinner());
  ASSERT_TRUE(splash->label());
  EXPECT_EQ(splash->label()->text(), "Updating Library\u2026");
  EXPECT_EQ(splash->spinner()->superview(), splash->vc()->view().get());
  EXPECT_EQ(splash->label()->superview(), splash->vc()->view().get());
  clock.advance(BWSplashViewController::kFadeSeconds);
  EXPECT_EQ(splash->label()->alpha(), 1);
  EXPECT_EQ(splash->spinner()->alpha(), 1);
}

// The splash leaves at 1.0, half a second before the reveal is due. The clock then runs on to 6.0,
// so the scheduled task has had its chance and must have done nothing.
TEST(Splash, AWaitThatEndsSoonerShowsOnlyTheShell) {
  plat::ManualClock clock;
  auto splash = appearing();
  clock.advance(1.0);
  splash->sendViewWillDisappear(false);
  EXPECT_FALSE(splash->visible());
  clock.advance(5.0);
  drainMain();
  EXPECT_FALSE(splash->spinner());
  EXPECT_FALSE(splash->label());
}

TEST(Splash, TheTextWrapsInACentredColumnOrTheCompactWidthLessThirty) {
  rw_testing::useBuildTreeMainBundle();
  // The widest the text may be: a column of 256, or the width less 30.
  struct Case {
    plat::ui::SizeClass horizontal;
    double width;
    bool compact;
  };
  // Both cases have the same width, 1920, so only the size class can account for the different
  // text column: 256, or the full width less two insets of 15.
  for (const Case& c : {Case{plat::ui::SizeClass::kRegular, 1920, false},
                        Case{plat::ui::SizeClass::kCompact, 1920, true}}) {
    plat::ManualClock clock;
    auto splash = appearing();
    plat::ui::TraitCollection traits;
    traits.horizontalSizeClass = c.horizontal;
    splash->transitionTo({c.width, 1080}, traits, false);
    splash->view()->layoutIfNeeded();
    clock.advance(BWSplashViewController::kRevealDelaySeconds);
    drainMain();
    ASSERT_TRUE(splash->label());
    splash->label()->setText(std::string(40, 'x') + " " + std::string(120, 'w') + " and more words to wrap, " +
                             std::string(200, 'y'));
    // The reveal laid out the short text; the longer one needs another pass before the frames are
    // read.
    splash->layoutSpinnerAndLabel();
    const auto label = splash->label()->frame(), spinner = splash->spinner()->frame();
    const auto area = splash->vc()->view()->bounds();
    const double widest = c.compact ? area.size.width - 30 : 256;
    EXPECT_LE(label.size.width, widest) << c.compact;
    EXPECT_GE(label.size.width, widest - 40) << c.compact;
    EXPECT_GT(label.size.height, 2 * splash->label()->font().lineHeight()) << "wrapped";
    // Both centred across, the text 15 points below the indicator, the pair centred down.
    EXPECT_NEAR(label.origin.x + label.size.width / 2, area.size.width / 2, 1) << c.compact;
    EXPECT_NEAR(spinner.origin.x + spinner.size.width / 2, area.size.width / 2, 1) << c.compact;
    EXPECT_NEAR(label.origin.y, spinner.origin.y + spinner.size.height + 15, 1e-9);
    EXPECT_NEAR(spinner.origin.y + (label.origin.y + label.size.height - spinner.origin.y) / 2, area.size.height / 2, 1);
  }
}

}  // namespace
