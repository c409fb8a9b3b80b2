/*
 * Checks bar items, the containers that show them and the activity indicator through their public
 * calls. The bar item tests build items and controllers by hand, then read the outcome from a
 * count of action runs, from the described view tree or from the tab buttons. The spinner test
 * moves a manual clock instead of waiting, then draws the layer into a bitmap and reads single
 * pixels. The steps within a test share state, so their order matters: a later expectation builds
 * on the title, size or hidden flag left by an earlier one.
 */
#include "platform/ui/BarButtonItem.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include "platform/clock/ManualClock.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/LayerRenderer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"

namespace plat::ui {
namespace {

TEST(BarItemsTest, ItemsActSpacesDoNotAndTheEditItemTogglesEditing) {
  int ran = 0;
  auto save = BarButtonItem::withSystemItem(BarButtonItem::SystemItem::kSave, [&](BarButtonItem&) { ++ran; });
  EXPECT_EQ(save->title(), "Save");
  EXPECT_TRUE(save->perform());
  // A disabled item refuses: perform() returns false and the action does not run, which is why ran
  // is still 1 at the end.
  save->setEnabled(false);
  EXPECT_FALSE(save->perform());
  auto space = BarButtonItem::fixedSpace(40);
  EXPECT_TRUE(space->isSpace());
  EXPECT_EQ(space->width(), 40);
  EXPECT_FALSE(space->perform());
  EXPECT_FALSE(BarButtonItem::withTitle("Mark")->perform());  // no action
  EXPECT_EQ(ran, 1);

  auto screen = std::make_shared<ViewController>();
  const auto& edit = screen->editButtonItem();
  // A second call gives the very same item, so a bar that holds it sees its later title changes.
  EXPECT_EQ(edit, screen->editButtonItem());
  EXPECT_EQ((std::pair{edit->title(), screen->isEditing()}), (std::pair{std::string("Edit"), false}));
  EXPECT_TRUE(edit->perform());
  EXPECT_EQ((std::pair{edit->title(), screen->isEditing()}), (std::pair{std::string("Done"), true}));
  EXPECT_EQ(edit->style(), BarButtonItem::Style::kDone);
  screen->setEditing(false, false);
  EXPECT_EQ(edit->title(), "Edit");
}

TEST(BarItemsTest, NavigationAndTabBarItemsReachTheirContainers) {
  auto screen = std::make_shared<ViewController>();
  auto nav = std::make_shared<NavigationController>(screen);
  nav->view();
  EXPECT_EQ(screen->navigationController(), nav.get());
  EXPECT_EQ(std::make_shared<ViewController>()->navigationController(), nullptr);
  screen->navigationItem().setRightBarButtonItems({BarButtonItem::withTitle("Settings"), BarButtonItem::flexibleSpace(),
                                                   screen->editButtonItem(), nullptr});
  screen->navigationItem().setHidesBackButton(true, true);
  screen->navigationItem().setPrompt("Choose a podcast");
  // Four entries went in and the null one is dropped, leaving 3; the description below leaves out
  // the flexible space as well, so Edit is at index 1 of 2.
  EXPECT_EQ(screen->navigationItem().rightBarButtonItems().size(), 3u);
  ValueRef tree = nav->describeTree();
  ValueRef item = tree->entry("children")->elements()[0]->entry("navigationItem");
  ASSERT_TRUE(item);
  ASSERT_EQ(item->entry("right")->size(), 2u);
  EXPECT_EQ(item->entry("right")->elements()[1]->str(), "Edit");
  EXPECT_TRUE(item->entry("hidesBackButton")->boolValue());
  EXPECT_EQ(item->entry("prompt")->str(), "Choose a podcast");

  auto a = std::make_shared<ViewController>(), b = std::make_shared<ViewController>();
  a->setTitle("Library");
  b->setTitle("b");
  // A title set on the tab bar item wins over the controller's own title.
  b->tabBarItem().setTitle("Search");
  auto tabs = std::make_shared<TabBarController>();
  tabs->setViewControllers({a, b});
  tabs->view();
  ASSERT_EQ(tabs->tabButtons().size(), 2u);
  EXPECT_EQ(tabs->tabButtons()[0]->currentTitle(), "Library");
  EXPECT_EQ(tabs->tabButtons()[1]->currentTitle(), "Search");
}

TEST(ActivityIndicatorTest, TurnsWhileAnimatingAndHidesWhenStopped) {
  ManualClock clock;
  ActivityIndicatorView spinner(ActivityIndicatorView::Style::kWhiteLarge);
  auto view = std::make_shared<ActivityIndicatorView>(ActivityIndicatorView::Style::kGray);
  EXPECT_EQ(spinner.frame().size, (image::Size{37, 37}));
  EXPECT_EQ(view->frame().size, (image::Size{20, 20}));
  EXPECT_TRUE(view->isHidden());
  view->startAnimating();
  EXPECT_FALSE(view->isHidden());
  EXPECT_EQ(view->layer()->animationKeys().size(), 1u);
  // Past a turn it goes on turning.
  clock.advance(ActivityIndicatorView::kTurnSeconds * 2.5);
  EXPECT_TRUE(view->isAnimating());
  EXPECT_EQ(view->layer()->animationKeys().size(), 1u);
  view->stopAnimating();
  EXPECT_TRUE(view->isHidden());
  EXPECT_TRUE(view->layer()->animationKeys().empty());
  view->setHidesWhenStopped(false);
  EXPECT_FALSE(view->isHidden());
  view->setStyle(ActivityIndicatorView::Style::kLarge);
  // The 20 by 20 frame had its centre at 10, 10, and 10 - 37 / 2 gives -8.5.
  EXPECT_EQ(view->frame(), image::makeRect(-8.5, -8.5, 37, 37));  // about the same centre

  // Drawn in its colour: the leading spoke at the top is whole, the wheel's centre empty.
  view->setColor(image::Color{1, 0, 0, 1});
  view->setFrame(image::makeRect(0, 0, 37, 37));
  auto drawn = LayerRenderer::renderToBitmap(*view->layer(), {37, 37}, 1, 0);
  ASSERT_TRUE(drawn.ok());
  // Column 18 is the middle of 37 pixels at scale 1. Pixels read as ARGB, so alpha is the top byte
  // and green and blue are the low 16 bits.
  const uint32_t top = drawn->pixelARGB(18, 5), centre = drawn->pixelARGB(18, 18);
  EXPECT_EQ(top >> 24, 0xFFu);
  EXPECT_EQ((top >> 16) & 0xFF, 0xFFu);
  EXPECT_EQ(top & 0xFFFF, 0u);
  EXPECT_EQ(centre >> 24, 0u);
}

}  // namespace
}  // namespace plat::ui
