/*
 * Checks the additions to alerts, views and refresh controls through the state they leave behind.
 * The alert test goes the whole way round: it shows an alert with a block, answers it through the
 * shared alert center as a user would, then turns the main loop until the block has run. The
 * margin and refresh tests need no loop, since they read their results straight after the call.
 */
#include "podcasts/Source/Classes/Extensions/AlertViewBWAdditions.h"

#include <gtest/gtest.h>

#include "platform/testing/RunMainUntil.h"
#include "platform/ui/AlertCenter.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/View.h"
#include "podcasts/Source/Classes/Extensions/DateBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/RefreshControlBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/ViewBWAdditions.h"

namespace {

uint64_t lastId() {
  plat::ValueRef list = plat::ui::AlertCenter::shared().list();
  int64_t id = 0;
  // Takes the last listed alert as the one just shown; with an empty list the id stays 0.
  if (!list->elements().empty()) list->elements().back()->entry("id")->numberAs(id);
  return uint64_t(id);
}

TEST(AlertViewAdditions, TheHandlerRunsOnceForThePressedButton) {
  auto alert = std::make_shared<plat::ui::AlertView>("Title", "", nullptr, "Cancel", std::vector<std::string>{"OK"});
  std::vector<int64_t> pressed;
  AlertViewBWAdditions::showWithCompletionHandler(*alert, [&](int64_t i) { pressed.push_back(i); });
  EXPECT_TRUE(AlertViewBWAdditions::handler(*alert));
  ASSERT_TRUE(plat::ui::AlertCenter::shared().answer(lastId(), 1).ok());
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return !pressed.empty(); }));
  EXPECT_EQ(pressed, std::vector<int64_t>{1});
  // The table entry is erased before the block is called, so it is already gone once the press is
  // seen.
  EXPECT_FALSE(AlertViewBWAdditions::handler(*alert));
  // A second click finds no entry and returns, leaving the single 1 in place.
  AlertViewBWAdditions::alertViewClickedButtonAtIndex(*alert, 0);
  EXPECT_EQ(pressed.size(), 1u);
}

TEST(AlertViewAdditionsDeathTest, ADelegateAndAHandlerDoNotMix) {
  plat::ui::AlertViewDelegate delegate;
  plat::ui::AlertView alert("Title", "", &delegate, "OK", {});
  // The raise ends a child process, and its name is matched in that child's error output.
  EXPECT_DEATH(AlertViewBWAdditions::showWithCompletionHandler(alert, [](int64_t) {}), "BWAlertViewDelegateExists");
}

TEST(ViewAdditions, MarginsAreGenerousAbove385Points) {
  EXPECT_EQ(ViewBWAdditions::bw_layoutMarginsForWidth(385).left, 16);
  EXPECT_EQ(ViewBWAdditions::bw_layoutMarginsForWidth(385).right, 16);
  // The step lies between 385, which still gets 16, and 386, which gets 20.
  EXPECT_EQ(ViewBWAdditions::bw_layoutMarginsForWidth(386).left, 20);
  EXPECT_EQ(ViewBWAdditions::bw_layoutMarginsForWidth(386).right, 20);
  plat::ui::View view({{0, 0}, {386, 10}});
  EXPECT_TRUE(ViewBWAdditions::bw_areMarginsGenerous(view));
  EXPECT_EQ(ViewBWAdditions::bw_layoutMargins(view).left, 20);
}

TEST(RefreshControlAdditions, TitleNamesTheLastRefreshInItsColour) {
  plat::ui::RefreshControl control;
  // A fixed now, one hour after the refresh, keeps the expected text independent of the clock.
  const double date = 600000000, now = date + 3600;
  RefreshControlBWAdditions::setLastRefreshDate(control, date, std::nullopt, now);
  const std::string title = control.attributedTitle().utf8();
  EXPECT_NE(title.find(DateBWAdditions::friendlyDisplayString(date, now)), std::string::npos) << title;
  auto color = control.attributedTitle().attributesAt(0).at(plat::ui::kColorAttribute);
  double alpha = 0;
  // Element 3 is alpha, after red, green and blue; without a given colour it is 0.5.
  color->elements()[3]->numberAs(alpha);
  EXPECT_EQ(alpha, 0.5);
  RefreshControlBWAdditions::setLastRefreshDate(control, date, plat::image::Color{1, 0, 0, 1}, now);
  color = control.attributedTitle().attributesAt(0).at(plat::ui::kColorAttribute);
  color->elements()[3]->numberAs(alpha);
  EXPECT_EQ(alpha, 1);
  RefreshControlBWAdditions::setLastRefreshDate(control, std::nullopt);
  EXPECT_TRUE(control.attributedTitle().empty());
}

}  // namespace
