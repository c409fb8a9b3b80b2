/*
 * Checks the order in which a layer tree is listed, and that a paused animation stands still and
 * later goes on from the same point. A manual clock moves the time, so the opacity of a fade can
 * be worked out for each step.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/LayerRWAdditions.h"

#include <gtest/gtest.h>

#include "platform/clock/ManualClock.h"
#include "platform/ui/UIClock.h"

namespace {

using L = LayerRWAdditions;
using plat::ui::Layer;

TEST(LayerRWAdditionsTest, AllSublayersListsEachTreeThenItsMask) {
  auto root = Layer::make(), a = Layer::make(), a1 = Layer::make(), m = Layer::make(), b = Layer::make();
  root->addSublayer(a);
  a->addSublayer(a1);
  a->setMask(m);
  root->addSublayer(b);
  root->setMask(Layer::make());  // the receiver's own mask is not listed
  EXPECT_EQ(L::allSublayers(*root), (std::vector<plat::ui::LayerRef>{a, a1, m, b}));
}

TEST(LayerRWAdditionsTest, PauseHoldsTheFirstTimeAndResumeRunsOnFromIt) {
  plat::ManualClock clock;
  auto l = Layer::make();
  l->addAnimation(plat::ui::Animation::basic("opacity", {0}, {1}, 2.0), "fade");
  L::resume(*l);  // not paused: nothing changes
  EXPECT_EQ(l->speed(), 1);
  EXPECT_EQ(l->beginTime(), 0);
  clock.advance(0.5);
  L::pause(*l);
  const double held = l->timeOffset();
  EXPECT_TRUE(L::isPaused(*l));
  clock.advance(0.5);
  L::pause(*l);
  EXPECT_EQ(l->timeOffset(), held);
  // The fade takes 2 seconds from 0 to 1 and was paused after 0.5, so it stands at 0.5 / 2 = 0.25
  // however far the clock moves.
  EXPECT_NEAR(l->presentation(plat::ui::UIClock::now()).opacity, 0.25, 0.05);
  clock.advance(3.0);
  EXPECT_NEAR(l->presentation(plat::ui::UIClock::now()).opacity, 0.25, 0.05);
  L::resume(*l);
  EXPECT_FALSE(L::isPaused(*l));
  EXPECT_NEAR(l->presentation(plat::ui::UIClock::now()).opacity, 0.25, 0.05);
  clock.advance(0.5);
  // Half a second after resuming, 1.0 of the 2 seconds has run; the 3.5 seconds of pause do not
  // count.
  EXPECT_NEAR(l->presentation(plat::ui::UIClock::now()).opacity, 0.5, 0.05);
  EXPECT_EQ(L::animationForKeyPath(*l, "opacity"), l->animation("fade"));
  EXPECT_EQ(L::animationForKeyPath(*l, "bounds"), nullptr);
}

}  // namespace
