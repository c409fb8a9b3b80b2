// The play-status mark: the dot or the bars, and when the bars animate.
#include "podcasts/Source/QTV/BWTVEpisodePlayStatusView.h"

#include <gtest/gtest.h>

#include "platform/app/Application.h"
#include "platform/clock/ManualClock.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace {

using plat::app::Application;

void post(std::string_view name) { plat::LocalNotificationCenter::shared().post(std::string(name)); }

TEST(PlayStatusViewTest, BarsAnimateOnlyWhileShownInAWindowAndTheApplicationIsActive) {
  plat::ManualClock clock;
  auto mark = std::make_shared<BWTVEpisodePlayStatusView>();
  mark->sizeToFit();
  EXPECT_EQ(mark->frame().size, (plat::image::Size{28, 28}));
  // Not in a window: the bars replace the dot but stand still.
  mark->setPlaying(true);
  EXPECT_TRUE(mark->dotView()->isHidden());
  ASSERT_EQ(mark->barsView()->superview(), mark.get());
  EXPECT_EQ(mark->barsView()->frame().size, (plat::image::Size{21, 12}));
  EXPECT_FALSE(mark->barsView()->isAnimating());
  EXPECT_FALSE(mark->observingApplication());
  // Into a window: they move and the mark listens to the application.
  plat::ui::Screen::main().window()->addSubview(mark);
  EXPECT_TRUE(mark->barsView()->isAnimating());
  EXPECT_TRUE(mark->observingApplication());
  const auto cycle = mark->barsView()->subviews()[0]->layer()->animation(plat::ui::EqualizerBarsView::kCycleKey);
  ASSERT_TRUE(cycle);
  mark->setPlaying(true);  // the same state: the bars keep their animation
  EXPECT_EQ(mark->barsView()->subviews()[0]->layer()->animation(plat::ui::EqualizerBarsView::kCycleKey), cycle);
  // Centred on pixels.
  mark->layoutIfNeeded();
  EXPECT_EQ(mark->barsView()->frame().origin, (plat::image::Point{4, 8}));
  // Resigning active stops them; becoming active resumes them.
  post(Application::kWillResignActiveNotification);
  EXPECT_FALSE(mark->barsView()->isAnimating());
  post(Application::kDidBecomeActiveNotification);
  EXPECT_TRUE(mark->barsView()->isAnimating());
  // Out of the window: stopped, no longer listening.
  mark->removeFromSuperview();
  EXPECT_FALSE(mark->barsView()->isAnimating());
  EXPECT_FALSE(mark->observingApplication());
  post(Application::kDidBecomeActiveNotification);
  EXPECT_FALSE(mark->barsView()->isAnimating());
  // Not playing: the dot again, the bars gone.
  plat::ui::Screen::main().window()->addSubview(mark);
  mark->setPlaying(false);
  EXPECT_FALSE(mark->dotView()->isHidden());
  EXPECT_EQ(mark->barsView()->superview(), nullptr);
  EXPECT_FALSE(mark->observingApplication());
  mark->removeFromSuperview();
}

TEST(PlayStatusViewTest, ARowStartingToPlayWhileTheApplicationIsAwayWaitsForItToBecomeActive) {
  plat::ManualClock clock;
  Application app;
  ASSERT_TRUE(app.launch(nullptr).ok());
  ASSERT_TRUE(app.enterBackground().ok());
  Application::setShared(&app);
  auto mark = std::make_shared<BWTVEpisodePlayStatusView>();
  plat::ui::Screen::main().window()->addSubview(mark);
  mark->setPlaying(true);
  EXPECT_FALSE(mark->barsView()->isAnimating());
  EXPECT_TRUE(mark->observingApplication());
  ASSERT_TRUE(app.enterForeground().ok());
  EXPECT_TRUE(mark->barsView()->isAnimating());
  mark->removeFromSuperview();
  Application::setShared(nullptr);
  app.terminate();
}

TEST(PlayStatusViewTest, TheBarsTintColoursEveryBar) {
  BWTVEpisodePlayStatusView mark;
  const auto& bars = mark.barsView()->subviews();
  for (const auto& bar : bars) EXPECT_EQ(bar->backgroundColor(), (plat::image::Color{0, 0, 0, 0.4}));
  mark.setBarsTintColor(plat::image::Color{1, 1, 1, 0.4});
  for (const auto& bar : bars) EXPECT_EQ(bar->backgroundColor(), (plat::image::Color{1, 1, 1, 0.4}));
  mark.setBarsTintColor(std::nullopt);
  for (const auto& bar : bars) EXPECT_EQ(bar->backgroundColor(), (plat::image::Color{0, 0, 0, 0.4}));
}

}  // namespace
