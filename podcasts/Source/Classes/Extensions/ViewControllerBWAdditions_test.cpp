/*
 * Checks the controller helpers on small trees built in each test. The first test works on the
 * main screen's own window and puts its root back at the end, while the others need no window.
 * Walk order is checked by recording restoration identifiers, and the returned controllers by
 * comparing addresses.
 */
#include "podcasts/Source/Classes/Extensions/ViewControllerBWAdditions.h"

#include <gtest/gtest.h>

#include <regex>

#include "platform/ui/Screen.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "podcasts/Source/Classes/Extensions/SplitViewControllerBWAdditions.h"

namespace {

using plat::ui::ViewController;
using VC = ViewControllerBWAdditions;

TEST(ViewControllerAdditions, TopAndRootControllers) {
  auto root = ViewController::make<ViewController>();
  auto window = plat::ui::Screen::main().window();
  // Kept so that the window, which outlives this test, can get its root back.
  auto previous = window->rootViewController();
  window->setRootViewController(root);
  EXPECT_EQ(VC::bw_rootViewController(), root.get());
  EXPECT_EQ(VC::bw_topViewController(root.get()), root.get());
  auto shown = ViewController::make<ViewController>();
  root->present(shown, false);
  auto over = ViewController::make<ViewController>();
  shown->present(over, false);
  // The chain is root, shown, over, so the search has to follow two links to reach the end.
  EXPECT_EQ(VC::bw_topViewController(VC::bw_rootViewController()), over.get());
  EXPECT_TRUE(VC::bw_isVisible(*root));
  // This controller is in no window, so it is not visible.
  EXPECT_FALSE(VC::bw_isVisible(*ViewController::make<ViewController>()));
  // The presentations are undone from the top down before the old root returns.
  over->dismiss(false);
  shown->dismiss(false);
  window->setRootViewController(previous);
  EXPECT_EQ(VC::bw_topViewController(nullptr), nullptr);
}

TEST(ViewControllerAdditions, RecursiveDescriptionIndentsChildren) {
  auto parent = ViewController::make<ViewController>();
  auto child = ViewController::make<ViewController>();
  child->setRestorationIdentifier("Child");
  parent->addChildViewController(child);
  const std::string text = VC::recursiveDescription(*parent);
  // The whole text must match, so an extra line would fail the test. Addresses differ from run to
  // run and are matched as any hex number; the parent has no identifier and prints nil.
  EXPECT_TRUE(std::regex_match(text, std::regex("\\(0x[0-9a-f]+\\) \\[SRI:nil\\] ViewController\n"
                                                "\t\\|\t\\(0x[0-9a-f]+\\) \\[SRI:Child\\] ViewController\n")))
      << text;
}

TEST(ViewControllerAdditions, WalksAndDescendants) {
  auto parent = ViewController::make<ViewController>();
  auto a = ViewController::make<ViewController>(), b = ViewController::make<ViewController>();
  auto a1 = ViewController::make<ViewController>(), b1 = ViewController::make<ViewController>();
  a->setRestorationIdentifier("a");
  b->setRestorationIdentifier("b");
  a1->setRestorationIdentifier("a1");
  b1->setRestorationIdentifier("b1");
  // The tree: parent holds a and b, a holds a1, and b holds b1.
  parent->addChildViewController(a);
  parent->addChildViewController(b);
  a->addChildViewController(a1);
  b->addChildViewController(b1);
  EXPECT_TRUE(VC::isADescendantOfParentViewController(*b1, *parent));
  EXPECT_TRUE(VC::isADescendantOfParentViewController(*a, *parent));
  // The relation runs one way, so a parent is not a descendant of its child.
  EXPECT_FALSE(VC::isADescendantOfParentViewController(*parent, *a));
  // These two lie in different branches, and b1 has no children to search.
  EXPECT_FALSE(VC::isADescendantOfParentViewController(*a, *b1));

  std::vector<std::string> seen;
  VC::visitChildenViewControllers(*parent, [&](ViewController& c) {
    seen.push_back(c.restorationIdentifier());
    return false;
  });
  // Each child follows its own children, and the parent the walk starts from is not visited.
  EXPECT_EQ(seen, (std::vector<std::string>{"a1", "a", "b1", "b"}));
  // True at a1 ends a's list only; the parent's walk goes on.
  seen.clear();
  VC::visitChildenViewControllers(*parent, [&](ViewController& c) {
    seen.push_back(c.restorationIdentifier());
    return c.restorationIdentifier() == "a1";
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"a1", "a", "b1", "b"}));
  seen.clear();
  VC::visitChildenViewControllers(*parent, [&](ViewController& c) {
    seen.push_back(c.restorationIdentifier());
    return c.restorationIdentifier() == "a";
  });
  // Here a is in the parent's own list, so true there skips b and, with it, b1. By then a1 has
  // already been seen, as children come first.
  EXPECT_EQ(seen, (std::vector<std::string>{"a1", "a"}));
  EXPECT_FALSE(VC::hiddenIfEmpty(*parent));
}

TEST(ViewControllerAdditions, SplitViewColumns) {
  auto master = ViewController::make<ViewController>(), detail = ViewController::make<ViewController>();
  auto split = ViewController::make<plat::ui::SplitViewController>(master, detail);
  split->view();
  // The controllers were passed master first, then detail; each accessor must give back the same
  // object, not an equal one.
  EXPECT_EQ(SplitViewControllerBWAdditions::bw_masterViewController(*split), master.get());
  EXPECT_EQ(SplitViewControllerBWAdditions::bw_detailViewController(*split), detail.get());
}

}  // namespace
