/*
 * Drives controllers through containment, root changes, presentation and navigation, and checks
 * the exact order of the callbacks they get. Each scripted controller appends its name and the
 * callback to one shared journal, and a test clears that journal between phases so that an
 * expectation covers just the calls made since. The tests put their roots on the main screen's
 * window, which outlives them, so the fixture empties it again afterwards.
 */
#include "platform/ui/ViewController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock/ManualClock.h"
#include "platform/syslog/Syslog.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace plat::ui {
namespace {

// One list for all controllers, so entries of parent and child interleave in true call order.
std::vector<std::string> journal;

class Logged : public ViewController {
 public:
  explicit Logged(std::string name) : name_(std::move(name)) {}

 protected:
  void loadView() override {
    journal.push_back(name_ + " loadView");
    // No test calls loadView itself: the first call of view() triggers it, so its place in the
    // journal shows when a view was first asked for.
    setView(std::make_shared<View>(image::makeRect(0, 0, 1920, 1080)));
  }
  void viewDidLoad() override { journal.push_back(name_ + " viewDidLoad"); }
  // The suffix is added just for true, so a plain "P willAppear" also asserts that the call was
  // not animated.
  void viewWillAppear(bool a) override { journal.push_back(name_ + " willAppear" + (a ? " animated" : "")); }
  void viewDidAppear(bool a) override { journal.push_back(name_ + " didAppear" + (a ? " animated" : "")); }
  void viewWillDisappear(bool a) override { journal.push_back(name_ + " willDisappear" + (a ? " animated" : "")); }
  void viewDidDisappear(bool a) override { journal.push_back(name_ + " didDisappear" + (a ? " animated" : "")); }
  // Tells entering from leaving but not which parent; tests compare parentViewController() for
  // that.
  void willMoveToParent(ViewController* p) override { journal.push_back(name_ + " willMove " + (p ? "in" : "out")); }
  void didMoveToParent(ViewController* p) override { journal.push_back(name_ + " didMove " + (p ? "in" : "out")); }

 private:
  std::string name_;
};

class ViewControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    journal.clear();
    syslog::setObserverForTesting([this](int, std::string_view text) { logged.emplace_back(text); });
  }
  void TearDown() override {
    // The observer captures this fixture, so it must go before the fixture is destroyed.
    syslog::setObserverForTesting(nullptr);
    Screen::main().window()->setRootViewController(nullptr);
  }
  std::vector<std::string> logged;
};

TEST_F(ViewControllerTest, LifecycleOrderWithAChildShownInTheParentsView) {
  auto parent = std::make_shared<Logged>("P");
  auto child = std::make_shared<Logged>("C");
  parent->addChildViewController(child);
  // The parent's view is evaluated before the argument, which is why P loads ahead of C.
  parent->view()->addSubview(child->view());
  // addChildViewController has already sent willMove; didMove is left to the caller, once the
  // views are joined.
  child->didMoveToParentViewController(parent.get());
  EXPECT_EQ(journal, (std::vector<std::string>{"C willMove in", "P loadView", "P viewDidLoad", "C loadView",
                                               "C viewDidLoad", "C didMove in"}));
  journal.clear();
  Screen::main().window()->setRootViewController(parent);
  // The calls nest: the parent begins first and ends last, with the child's in between. They all
  // arrive before setRootViewController returns.
  EXPECT_EQ(journal, (std::vector<std::string>{"P willAppear", "C willAppear", "C didAppear", "P didAppear"}));
  EXPECT_EQ(parent->appearance(), ViewController::Appearance::kAppeared);
  EXPECT_EQ(parent->view()->window(), Screen::main().window().get());

  // A second begin is logged and sends nothing; the end completes the first.
  journal.clear();
  parent->beginAppearanceTransition(false, true);
  parent->beginAppearanceTransition(false, true);
  EXPECT_EQ(logged.size(), 1u);
  parent->endAppearanceTransition();
  EXPECT_EQ(journal, (std::vector<std::string>{"P willDisappear animated", "C willDisappear animated",
                                               "C didDisappear animated", "P didDisappear animated"}));
  // An end with no transition open is logged as well, bringing the count from 1 to 2.
  parent->endAppearanceTransition();
  EXPECT_EQ(logged.size(), 2u);
}

TEST_F(ViewControllerTest, ContainmentAddedTwiceAndTakenFromAnotherParent) {
  auto a = std::make_shared<Logged>("A");
  auto b = std::make_shared<Logged>("B");
  auto c = std::make_shared<Logged>("C");
  a->addChildViewController(c);
  // Adding a child its parent already has sends nothing, so the journal keeps a single willMove.
  a->addChildViewController(c);
  EXPECT_EQ(journal, std::vector<std::string>{"C willMove in"});
  EXPECT_TRUE(c->isMovingToParentViewController());
  c->didMoveToParentViewController(a.get());
  EXPECT_FALSE(c->isMovingToParentViewController());
  journal.clear();
  b->addChildViewController(c);
  // The new parent's add sends both calls for leaving A, but just the first for entering B; the
  // second is again the caller's.
  EXPECT_EQ(journal, (std::vector<std::string>{"C willMove out", "C didMove out", "C willMove in"}));
  EXPECT_TRUE(a->childViewControllers().empty());
  ASSERT_EQ(b->childViewControllers().size(), 1u);
  EXPECT_EQ(c->parentViewController(), b.get());
  // A child whose view is not inside the parent's gets no appearance callbacks.
  b->view();
  // Both views are loaded here, yet c's is never put into b's, and the journal is cleared so the
  // loading does not show up below.
  c->view();
  journal.clear();
  b->beginAppearanceTransition(true, false);
  b->endAppearanceTransition();
  EXPECT_EQ(journal, (std::vector<std::string>{"B willAppear", "B didAppear"}));
  // Leaving mirrors entering: the caller announces the move with null before it removes the child.
  c->willMoveToParentViewController(nullptr);
  c->removeFromParentViewController();
  EXPECT_EQ(c->parentViewController(), nullptr);
  EXPECT_TRUE(b->childViewControllers().empty());
}

TEST_F(ViewControllerTest, PresentationFromTheOutermostAncestorWithCompletionAfterTheFade) {
  ManualClock clock;
  auto root = std::make_shared<Logged>("R");
  auto inner = std::make_shared<Logged>("I");
  root->addChildViewController(inner);
  root->view()->addSubview(inner->view());
  inner->didMoveToParentViewController(root.get());
  Screen::main().window()->setRootViewController(root);
  journal.clear();

  auto sheet = std::make_shared<Logged>("S");
  sheet->setModalPresentationStyle(ModalPresentationStyle::kFormSheet);
  int completions = 0;
  // Asked of the inner controller, but its outermost ancestor becomes the presenter, so the whole
  // tree under R is covered and gets disappearance calls.
  inner->present(sheet, true, [&] { ++completions; });
  EXPECT_EQ(root->presentedViewController(), sheet.get());
  EXPECT_EQ(sheet->presentingViewController(), root.get());
  EXPECT_EQ(sheet->presentedStyle(), ModalPresentationStyle::kFullScreen);  // a sheet fills the TV canvas
  EXPECT_TRUE(sheet->isBeingPresented());
  EXPECT_EQ(completions, 0);
  // The fade runs on the manual clock, so nothing finishes until this step; the extra 0.05 s
  // carries it past the end.
  clock.advance(ViewController::kPresentationSeconds + 0.05);
  EXPECT_EQ(completions, 1);
  EXPECT_FALSE(sheet->isBeingPresented());
  EXPECT_EQ(Screen::main().window()->topViewController(), sheet);
  EXPECT_EQ(journal, (std::vector<std::string>{"S loadView", "S viewDidLoad", "S willAppear animated",
                                               "R willDisappear animated", "I willDisappear animated",
                                               "S didAppear animated", "I didDisappear animated",
                                               "R didDisappear animated"}));
  journal.clear();
  // Without animation the completion runs before dismiss returns: the count goes from 1 to 2 with
  // no clock step.
  sheet->dismiss(false, [&] { ++completions; });
  EXPECT_EQ(completions, 2);
  EXPECT_EQ(root->presentedViewController(), nullptr);
  EXPECT_EQ(sheet->view()->superview(), nullptr);
  EXPECT_EQ(journal, (std::vector<std::string>{"S willDisappear", "R willAppear", "I willAppear", "S didDisappear",
                                               "I didAppear", "R didAppear"}));
}

TEST_F(ViewControllerTest, NavigationPushAndPopMoveTheTopsAppearance) {
  auto first = std::make_shared<Logged>("1");
  auto nav = std::make_shared<NavigationController>(first);
  Screen::main().window()->setRootViewController(nav);
  ASSERT_EQ(nav->viewControllers().size(), 1u);
  journal.clear();
  auto second = std::make_shared<Logged>("2");
  nav->pushViewController(second, true);
  EXPECT_EQ(nav->topViewController(), second.get());
  // Although the push asks for animation, the entries carry no suffix and the end calls come
  // without a clock step. The old top hears willDisappear before the new view is even loaded, and
  // didMove comes last.
  EXPECT_EQ(journal, (std::vector<std::string>{"2 willMove in", "1 willDisappear", "2 loadView", "2 viewDidLoad",
                                               "2 willAppear", "1 didDisappear", "2 didAppear", "2 didMove in"}));
  EXPECT_EQ(first->view()->superview(), nullptr);
  journal.clear();
  // Pop hands back the controller it removed, or null when just the root is left.
  EXPECT_EQ(nav->popViewController(true), second);
  EXPECT_EQ(journal, (std::vector<std::string>{"2 willMove out", "2 willDisappear", "1 willAppear",
                                               "2 didDisappear", "1 didAppear", "2 didMove out"}));
  EXPECT_EQ(nav->popViewController(true), nullptr);  // the root stays
  nav->setTabBarExplicitlyHidden(true);
  EXPECT_TRUE(nav->isTabBarExplicitlyHidden());
}

}  // namespace
}  // namespace plat::ui
