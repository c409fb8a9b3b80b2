/*
 * Checks the rule of a move, guides, updates and the chain of preferred environments by placing
 * tiles at known frames, sending a move or press and asking which tile has focus. The rule and
 * guide tests get a window of their own from show(). The others borrow the main screen's window,
 * set its root controller and clear it at the end, so that the next test does not start with their
 * screens. Where an animation has to finish, the test makes a ManualClock and advances it by hand.
 */
#include "platform/ui/FocusEngine.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/clock/ManualClock.h"
#include "platform/ui/FocusAnimationCoordinator.h"
#include "platform/ui/FocusGuide.h"
#include "platform/ui/FocusUpdateContext.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace plat::ui {
namespace {

// What a tile was told, without holding the views (a tile holding itself would never go).
struct Told {
  View* previous;
  View* next;
  std::optional<Direction> heading;
};

// A view whose switches decide what it answers the engine and whose records show what the engine
// told it. It is told both when it gains focus and when it loses it, so contexts grows on either,
// while completions counts only gains whose animation has ended.
class Tile : public View {
 public:
  using View::View;
  bool canBecomeFocused() const override { return focusable; }
  void didUpdateFocus(const FocusUpdateContext& c, FocusAnimationCoordinator& coordinator) override {
    contexts.push_back({c.previouslyFocusedView.get(), c.nextFocusedView.get(), c.heading});
    if (c.nextFocusedView.get() == this)
      // The completion may come after the tile went (a window off the main screen never finishes).
      coordinator.addCoordinatedAnimations([this] { setAlpha(0.5); }, [weak = std::weak_ptr<View>(self()), this] {
        // The raw pointer is good only while the view lives, so the weak one is tried before the
        // counter is touched.
        if (weak.lock()) ++completions;
      });
  }
  // Refuses only as the view being left; asked as the next view it agrees, whatever the switch
  // says.
  bool shouldUpdateFocus(const FocusUpdateContext& c) override { return !(refuseLeaving && c.previouslyFocusedView.get() == this); }
  bool focusable = true;
  bool refuseLeaving = false;
  std::vector<Told> contexts;
  int completions = 0;
};

// A screen whose controller prefers one of its views.
class Screenful : public ViewController {
 public:
  // With preferred unset or its view gone, the base class answers, and with it the remembered
  // focus.
  std::vector<std::shared_ptr<Responder>> preferredFocusEnvironments() override {
    if (auto p = preferred.lock()) return {p};
    return ViewController::preferredFocusEnvironments();
  }
  std::weak_ptr<Responder> preferred;
  std::vector<std::string> presses;
};

struct Shown {
  std::shared_ptr<Window> window;
  std::shared_ptr<Screenful> controller;
  std::vector<std::shared_ptr<Tile>> tiles;
};

// The tiles are added and the preference set before the first update, since that update is what
// puts focus on the chosen tile. An index past the end sets no preference and leaves the choice to
// the base class.
Shown show(const std::vector<image::Rect>& frames, size_t focused) {
  Shown s;
  s.window = std::make_shared<Window>(image::makeRect(0, 0, 1920, 1080));
  s.controller = std::make_shared<Screenful>();
  s.controller->setView(std::make_shared<View>(image::makeRect(0, 0, 1920, 1080)));
  for (const auto& f : frames) {
    s.tiles.push_back(std::make_shared<Tile>(f));
    s.controller->view()->addSubview(s.tiles.back());
  }
  if (focused < s.tiles.size()) s.controller->preferred = s.tiles[focused];
  s.window->setRootViewController(s.controller);
  s.window->makeKeyAndVisible();
  s.window->focusEngine().updateFocusIfNeeded();
  return s;
}

// Gives -1 for a view that is not among the tiles, and for null.
int indexOf(const Shown& s, const ViewRef& v) {
  for (size_t i = 0; i < s.tiles.size(); ++i)
    if (s.tiles[i] == v) return int(i);
  return -1;
}

image::Rect r(double x, double y, double w = 100, double h = 100) { return image::makeRect(x, y, w, h); }

// Both indices count in frames. The tiles are added in that same order, so the tie-break by tree
// order can be read straight from a row of the table.
struct MoveCase {
  const char* name;
  std::vector<image::Rect> frames;
  size_t focused;
  Direction direction;
  int next;  // -1: focus stays
};

// Worked through for two rows: in the edge distance case the focused tile ends at x 100 and the
// others start at 300 and 150, so 50 beats 200 although that tile's centre lies 400 lower. In the
// tree order case both candidates start at 200 with centres at y 200 and 100, each 50 from the
// focused centre at 150, so the earlier one wins.
TEST(FocusEngineRule, OneTableOfLayoutsPressesAndNextViews) {
  // For Down the focused tile ends at y 100: the tile straight below is 100 away and the one off
  // to the side only 20, so the side one wins. For Up from y 500 the gaps are 400 and 100.
  const std::vector<MoveCase> cases = {
      {"row right", {r(0, 0), r(200, 0), r(400, 0)}, 0, Direction::kRight, 1},
      {"row left from the end", {r(0, 0), r(200, 0), r(400, 0)}, 2, Direction::kLeft, 1},
      {"nothing beyond the last", {r(0, 0), r(200, 0)}, 1, Direction::kRight, -1},
      {"the edge distance wins over the offset", {r(0, 0), r(300, 0), r(150, 400)}, 0, Direction::kRight, 2},
      {"equal edges: the smaller offset across", {r(0, 0), r(200, 150), r(200, -60)}, 0, Direction::kRight, 2},
      {"equal edges and offsets: tree order", {r(0, 100), r(200, 150), r(200, 50)}, 0, Direction::kRight, 1},
      {"an overlapping view is not beyond", {r(0, 0), r(50, 0), r(400, 0)}, 0, Direction::kRight, 2},
      {"touching edges count as beyond", {r(0, 0), r(100, 0)}, 0, Direction::kRight, 1},
      {"down takes the row below", {r(0, 0), r(0, 200), r(200, 120)}, 0, Direction::kDown, 2},
      {"up", {r(0, 0), r(0, 300), r(150, 500)}, 2, Direction::kUp, 1},
      {"a view above is not to the right", {r(0, 200), r(50, 0)}, 0, Direction::kRight, -1},
      {"grid 6 x 4: right", {r(90, 60, 308, 308), r(398 + 40, 60, 308, 308), r(90, 408, 308, 308)}, 0,
       Direction::kRight, 1},
  };
  for (const auto& c : cases) {
    // A fresh window for each case, so no focus or remembered view carries over.
    Shown s = show(c.frames, c.focused);
    // A wrong starting tile ends the test here, since the checks after it would then describe
    // another move.
    ASSERT_EQ(indexOf(s, s.window->focusEngine().focusedView()), int(c.focused)) << c.name;
    const bool moved = s.window->focusEngine().move(c.direction);
    EXPECT_EQ(moved, c.next >= 0) << c.name;
    EXPECT_EQ(indexOf(s, s.window->focusEngine().focusedView()), c.next >= 0 ? c.next : int(c.focused)) << c.name;
  }
}

// The three tiles in between fail for one reason each, and all are nearer than the last one: their
// gaps are 100, 300 and 500 against its 700. If any of those reasons were ignored, focus would
// stop short.
TEST(FocusEngineRule, HiddenUnfocusableAndInertViewsAreSkipped) {
  Shown s = show({r(0, 0), r(200, 0), r(400, 0), r(600, 0), r(800, 0)}, 0);
  s.tiles[1]->setHidden(true);
  s.tiles[2]->focusable = false;
  s.tiles[3]->setUserInteractionEnabled(false);
  EXPECT_TRUE(s.window->focusEngine().move(Direction::kRight));
  EXPECT_EQ(s.window->focusEngine().focusedView(), s.tiles[4]);
}

TEST(FocusEngineGuides, AGuideHandsFocusToItsPreferredView) {
  // A guide between the first tile and the one to its right sends Right to
  // the tile below instead; disabled, it is no candidate.
  Shown s = show({r(0, 0), r(300, 0), r(0, 400)}, 0);
  // Its left edge at 150 is 50 from the focused tile's right edge, against 200 for the tile at
  // 300, so the guide wins Right by distance.
  auto guide = std::make_shared<FocusGuide>(r(150, 0, 50, 100));
  guide->setPreferredFocusEnvironments({s.tiles[2]});
  s.controller->view()->addSubview(guide);
  EXPECT_TRUE(s.window->focusEngine().move(Direction::kRight));
  EXPECT_EQ(s.window->focusEngine().focusedView(), s.tiles[2]);
  // Both upper tiles and the guide end at y 100, 300 above the focused tile, so the offset across
  // decides: 0 for the first tile, 125 for the guide and 300 for the other tile.
  EXPECT_TRUE(s.window->focusEngine().move(Direction::kUp));
  EXPECT_EQ(s.window->focusEngine().focusedView(), s.tiles[0]);
  guide->setEnabled(false);
  EXPECT_TRUE(s.window->focusEngine().move(Direction::kRight));
  EXPECT_EQ(s.window->focusEngine().focusedView(), s.tiles[1]);
}

TEST(FocusEngineUpdate, TheContextNamesBothViewsAndTheCoordinatorRunsOnce) {
  // Time passes only when the test advances it, so the completion count can be read both before
  // and after the animation's end.
  ManualClock clock;
  auto controller = std::make_shared<Screenful>();
  controller->setView(std::make_shared<View>(Screen::main().bounds()));
  auto a = std::make_shared<Tile>(r(0, 0));
  auto b = std::make_shared<Tile>(r(200, 0));
  controller->view()->addSubview(a);
  controller->view()->addSubview(b);
  const auto& window = Screen::main().window();
  window->setRootViewController(controller);
  window->focusEngine().updateFocusIfNeeded();
  ASSERT_EQ(window->focusEngine().focusedView(), a);
  // The first update has already told this tile that it gained focus; what is recorded from here
  // on belongs to the move.
  a->contexts.clear();

  EXPECT_TRUE(window->focusEngine().move(Direction::kRight));
  ASSERT_EQ(a->contexts.size(), 1u);
  ASSERT_EQ(b->contexts.size(), 1u);
  EXPECT_EQ(b->contexts[0].previous, a.get());
  EXPECT_EQ(b->contexts[0].next, b.get());
  EXPECT_EQ(b->contexts[0].heading, Direction::kRight);
  EXPECT_EQ(b->alpha(), 0.5);  // the model at once, the animation on the clock
  EXPECT_EQ(b->completions, 0);
  // 0.25 seconds in all, a little past the animation's 0.2, so the completion is due.
  clock.advance(FocusAnimationCoordinator::kDuration + 0.05);
  EXPECT_EQ(b->completions, 1);
  clock.advance(1);
  // Another second shows that the completion does not come again.
  EXPECT_EQ(b->completions, 1);

  // A view refusing to lose focus keeps it.
  b->refuseLeaving = true;
  EXPECT_FALSE(window->focusEngine().move(Direction::kLeft));
  EXPECT_EQ(window->focusEngine().focusedView(), b);
  // A requested update from the window goes back to the preferred view; the
  // refusal holds for it too.
  b->refuseLeaving = false;
  controller->preferred = a;
  // Changing the preference alone would move nothing, because the focused tile is still focusable
  // and in the scope. The request is what makes the update choose again.
  window->focusEngine().setNeedsFocusUpdate();
  window->focusEngine().updateFocusIfNeeded();
  EXPECT_EQ(window->focusEngine().focusedView(), a);
  // Only move() fills in a heading, so an environment can tell a press from an update by its
  // absence.
  EXPECT_FALSE(a->contexts.back().heading.has_value());
  window->setRootViewController(nullptr);
}

// Follows focus through one sequence: a move within a screen, a push, a pop, a presentation and a
// dismissal. An update is run after each change of controller, because focusedView() changes only
// through an update or a move.
TEST(FocusEnginePreferred, ChainsThroughNavigationAndPresentedControllersAndIsRemembered) {
  ManualClock clock;  // the dismissal's fade
  const auto& window = Screen::main().window();
  auto first = std::make_shared<Screenful>();
  first->setView(std::make_shared<View>(window->bounds()));
  auto left = std::make_shared<Tile>(r(0, 0));
  auto right = std::make_shared<Tile>(r(300, 0));
  first->view()->addSubview(left);
  first->view()->addSubview(right);
  first->preferred = right;
  auto nav = std::make_shared<NavigationController>(first);
  window->setRootViewController(nav);
  window->focusEngine().updateFocusIfNeeded();
  EXPECT_EQ(window->focusEngine().focusedView(), right);
  // Focus has to rest on the left tile before the push, as this is the view to be remembered when
  // the screen loses focus.
  ASSERT_TRUE(window->focusEngine().move(Direction::kLeft));
  first->preferred.reset();  // from here on the remembered focus leads

  // A pushed screen takes focus; Menu pops it and focus returns where it was.
  auto second = std::make_shared<Screenful>();
  second->setView(std::make_shared<View>(window->bounds()));
  auto only = std::make_shared<Tile>(r(500, 500));
  second->view()->addSubview(only);
  nav->pushViewController(second, false);
  window->focusEngine().updateFocusIfNeeded();
  EXPECT_EQ(window->focusEngine().focusedView(), only);
  EXPECT_TRUE(window->sendPress({Press::Type::kMenu, false}).handled);
  EXPECT_EQ(nav->topViewController(), first.get());
  window->focusEngine().updateFocusIfNeeded();
  EXPECT_EQ(window->focusEngine().focusedView(), left);

  // A presented controller is the whole focus scope; Menu dismisses it and
  // the remembered view has focus again.
  auto sheet = std::make_shared<Screenful>();
  sheet->setView(std::make_shared<View>(window->bounds()));
  auto button = std::make_shared<Tile>(r(900, 900));
  sheet->view()->addSubview(button);
  first->present(sheet, false);
  EXPECT_EQ(nav->presentedViewController(), sheet.get());  // from the outermost ancestor
  window->focusEngine().updateFocusIfNeeded();
  EXPECT_EQ(window->focusEngine().focusedView(), button);
  // The two tiles beneath end at y 100, far above the button's top at 900, so by position alone
  // they would be candidates.
  EXPECT_FALSE(window->focusEngine().move(Direction::kUp));  // the screen beneath is outside the scope
  EXPECT_TRUE(window->sendPress({Press::Type::kMenu, false}).handled);
  // Runs the fade to its end, with 0.05 seconds to spare, before asking what is still presented.
  clock.advance(ViewController::kPresentationSeconds + 0.05);
  EXPECT_EQ(nav->presentedViewController(), nullptr);
  window->focusEngine().updateFocusIfNeeded();
  EXPECT_EQ(window->focusEngine().focusedView(), left);

  // Menu at the root is no one's: it reaches the unhandled-press handler, as Play/Pause does.
  std::vector<Press::Type> unhandled;
  window->setUnhandledPressHandler([&](const Press& p) { unhandled.push_back(p.type); });
  // Being passed to the handler does not count as handled: sendPress still reports false.
  EXPECT_FALSE(window->sendPress({Press::Type::kMenu, false}).handled);
  EXPECT_FALSE(window->sendPress({Press::Type::kPlayPause, true}).handled);
  EXPECT_EQ(unhandled, (std::vector<Press::Type>{Press::Type::kMenu, Press::Type::kPlayPause}));
  // The handler refers to a local of this test and the window outlives it, so it has to be taken
  // off before the test returns.
  window->setUnhandledPressHandler(nullptr);
  window->setRootViewController(nullptr);
}

// No view is set here, so view() supplies one, and the tile's frame is in that view's coordinates.
// The tile comes back through out for the test to compare with the focused view.
std::shared_ptr<Screenful> screenWithTile(const std::string& title, image::Rect tile, std::shared_ptr<Tile>& out) {
  auto c = std::make_shared<Screenful>();
  c->setTitle(title);
  out = std::make_shared<Tile>(tile);
  c->view()->addSubview(out);
  return c;
}

TEST(FocusEnginePreferred, ChainsThroughTabsWhereFocusOnATabSelectsIt) {
  const auto& window = Screen::main().window();
  std::shared_ptr<Tile> a, b;
  auto first = screenWithTile("Library", r(700, 100), a);
  auto second = screenWithTile("Search", r(1000, 100), b);
  auto tabs = std::make_shared<TabBarController>(std::vector<ViewControllerRef>{first, second});
  window->setRootViewController(tabs);
  window->focusEngine().updateFocusIfNeeded();
  EXPECT_EQ(window->focusEngine().focusedView(), a);  // the selected controller's
  ASSERT_EQ(tabs->tabButtons().size(), 2u);
  // The first update put focus on the content and not on the bar, so it takes a press of Up to
  // reach the tabs.
  EXPECT_TRUE(window->sendPress({Press::Type::kUp, false}).focusMoved);
  EXPECT_EQ(window->focusEngine().focusedView(), tabs->tabButtons()[0]);  // the nearer tab across
  EXPECT_TRUE(window->sendPress({Press::Type::kRight, false}).focusMoved);
  EXPECT_EQ(tabs->selectedIndex(), 1u);
  EXPECT_EQ(second->appearance(), ViewController::Appearance::kAppeared);
  EXPECT_EQ(first->appearance(), ViewController::Appearance::kDisappeared);
  // The test still holds this tile, but it has left the window with its controller's view. That
  // makes it unfocusable, so the press of Down below cannot land on it.
  EXPECT_EQ(a->window(), nullptr);
  EXPECT_TRUE(window->sendPress({Press::Type::kDown, false}).focusMoved);
  EXPECT_EQ(window->focusEngine().focusedView(), b);
  window->setRootViewController(nullptr);
}

TEST(FocusEnginePreferred, ChainsThroughSplitColumnsPrimaryFirst) {
  const auto& window = Screen::main().window();
  std::shared_ptr<Tile> left, right;
  auto primary = screenWithTile("Podcasts", r(100, 300), left);
  auto secondary = screenWithTile("Episodes", r(100, 300), right);  // in its own column's coordinates
  auto split = std::make_shared<SplitViewController>(primary, secondary);
  window->setRootViewController(split);
  // The window's 1920 points are divided into 640 and 1280, one third and two thirds, and the
  // second column starts where the first ends.
  EXPECT_EQ(primary->view()->frame(), r(0, 0, 640, 1080));
  EXPECT_EQ(secondary->view()->frame(), r(640, 0, 1280, 1080));
  window->focusEngine().updateFocusIfNeeded();
  EXPECT_EQ(window->focusEngine().focusedView(), left);
  // Both tiles have the same frame within their columns. In window points the left one ends at 200
  // and the right one starts at 640 + 100 = 740, so it lies 540 beyond. Compared without
  // conversion they would cover each other, and there would be no move.
  EXPECT_TRUE(window->sendPress({Press::Type::kRight, false}).focusMoved);
  EXPECT_EQ(window->focusEngine().focusedView(), right);
  window->setRootViewController(nullptr);
}

}  // namespace
}  // namespace plat::ui
