/*
 * Checks which controllers a transition tells, in what order and with what values, by logging
 * callbacks as lines of text and comparing the whole log. Told controllers append to one shared
 * vector, inside() hangs them under a parent, and the tests clear the log once the tree is built,
 * so that only the transition under test is compared. The animated test drives time through a
 * ManualClock; the unanimated ones expect everything to be finished when transitionTo() returns.
 */
#include "platform/ui/TransitionCoordinator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock/ManualClock.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace plat::ui {
namespace {

// Shared by all controllers of a test, so its order is the order of callbacks across the tree.
std::vector<std::string> told;

std::string sizeText(image::Size s) { return std::to_string(int(s.width)) + "x" + std::to_string(int(s.height)); }

const char* sizeClassName(SizeClass c) { return c == SizeClass::kCompact ? "compact" : "regular"; }

// Records what a transition tells it; "alongside" adds an animation that reads the view's frame.
class Told : public ViewController {
 public:
  explicit Told(std::string name, bool alongside = false) : name_(std::move(name)), alongside_(alongside) {}
  void willTransitionToTraitCollection(const TraitCollection& t, TransitionCoordinator& c) override {
    // The entry goes in before the base call, so whatever the base passes on is logged after this
    // controller's own line.
    told.push_back(name_ + " willTraits " + sizeClassName(t.horizontalSizeClass));
    ViewController::willTransitionToTraitCollection(t, c);
  }
  void viewWillTransitionToSize(image::Size size, TransitionCoordinator& c) override {
    told.push_back(name_ + " willSize " + sizeText(size) + (c.isAnimated() ? " animated" : ""));
    // Both blocks hold a plain this, so the controller has to live until the completion ran. The
    // size is read when the animation runs, not when it is added, which lets the log show that the
    // change came first.
    if (alongside_)
      c.animateAlongside([this](TransitionCoordinator&) { told.push_back(name_ + " alongside " + sizeText(view()->bounds().size)); },
                         [this](TransitionCoordinator&) { told.push_back(name_ + " completed"); });
    ViewController::viewWillTransitionToSize(size, c);
  }
  void traitCollectionDidChange(const TraitCollection* previous) override {
    // traitCollection() already gives the new traits here, so one line shows both sides of the
    // change.
    told.push_back(name_ + " didTraits from " + sizeClassName(previous->horizontalSizeClass) + " to " +
                   sizeClassName(traitCollection().horizontalSizeClass));
  }

 private:
  std::string name_;
  bool alongside_;
};

// Follows the containment order: the controller is added first, then its view, and the notice that
// the move is done comes last.
std::shared_ptr<Told> inside(const std::shared_ptr<ViewController>& parent, std::string name, image::Rect frame,
                             bool alongside = false) {
  auto child = std::make_shared<Told>(std::move(name), alongside);
  parent->addChildViewController(child);
  child->view()->setFrame(frame);
  parent->view()->addSubview(child->view());
  child->didMoveToParentViewController(parent.get());
  return child;
}

class TransitionTest : public ::testing::Test {
 protected:
  void SetUp() override { told.clear(); }
  // The window belongs to the shared main screen and outlives the test, so the root is taken off
  // it here.
  void TearDown() override { Screen::main().window()->setRootViewController(nullptr); }
  static TraitCollection compact() {
    TraitCollection t = TraitCollection::main();
    t.horizontalSizeClass = SizeClass::kCompact;
    return t;
  }
};

TEST_F(TransitionTest, ChildrenThatFillAndThePresentedAreToldThenChangeInOneAnimation) {
  ManualClock clock;
  auto root = std::make_shared<Told>("R");
  Screen::main().window()->setRootViewController(root);
  auto filling = inside(root, "F", root->view()->bounds(), true);
  auto corner = inside(root, "C", image::makeRect(0, 0, 200, 100));  // its parent sizes it
  auto sheet = std::make_shared<Told>("P");
  root->present(sheet, false);
  told.clear();

  int completions = 0;
  root->transitionTo({1280, 720}, compact(), true, [&] { ++completions; });
  // C does not fill its parent, so it gets neither of the two will calls and hears only that its
  // traits changed.
  EXPECT_EQ(told, (std::vector<std::string>{"R willTraits compact", "F willTraits compact", "P willTraits compact",
                                            "R willSize 1280x720 animated", "F willSize 1280x720 animated",
                                            "P willSize 1280x720 animated", "R didTraits from regular to compact",
                                            "F didTraits from regular to compact", "C didTraits from regular to compact",
                                            "P didTraits from regular to compact", "F alongside 1280x720"}));
  // The views take their sizes at once, as animation models; the completions wait for its end.
  EXPECT_EQ(root->view()->bounds().size, (image::Size{1280, 720}));
  EXPECT_EQ(sheet->view()->bounds().size, (image::Size{1280, 720}));
  EXPECT_EQ(corner->view()->bounds().size, (image::Size{200, 100}));
  EXPECT_EQ(completions, 0);
  told.clear();
  // 0.35 s is past the 0.3 s of the transition, so its animation ends within this advance.
  clock.advance(TransitionCoordinator::kDuration + 0.05);
  EXPECT_EQ(told, std::vector<std::string>{"F completed"});
  EXPECT_EQ(completions, 1);
  // Nothing here rotates: a tall size is no new orientation.
  root->transitionTo({1080, 1920}, compact(), false);
  EXPECT_EQ(root->interfaceOrientation(), InterfaceOrientation::kLandscapeLeft);
  root->dismiss(false);
}

TEST_F(TransitionTest, TheSameSizeAndTraitsTellNothingAndOverridesAreTheChildsOwn) {
  auto root = std::make_shared<Told>("R");
  root->view();
  auto child = inside(root, "F", root->view()->bounds());
  told.clear();
  int completions = 0;
  // Nothing changes, yet the completion still runs, and before transitionTo() returns, since the
  // call is unanimated.
  root->transitionTo(root->view()->bounds().size, root->traitCollection(), false, [&] { ++completions; });
  EXPECT_EQ(told, std::vector<std::string>{});
  EXPECT_EQ(completions, 1);

  root->setOverrideTraitCollection(compact(), child.get());
  EXPECT_EQ(told, (std::vector<std::string>{"F willTraits compact", "F didTraits from regular to compact"}));
  EXPECT_EQ(root->traitCollection().horizontalSizeClass, SizeClass::kRegular);
  EXPECT_EQ(child->traitCollection().horizontalSizeClass, SizeClass::kCompact);
  // Not its child: nothing.
  told.clear();
  child->setOverrideTraitCollection(TraitCollection::main(), root.get());
  EXPECT_EQ(told, std::vector<std::string>{});
}

TEST_F(TransitionTest, ASplitTellsEachColumnItsOwnSize) {
  auto primary = std::make_shared<Told>("A");
  auto secondary = std::make_shared<Told>("B");
  auto split = std::make_shared<SplitViewController>(primary, secondary);
  split->view();
  told.clear();
  split->transitionTo({1200, 600}, split->traitCollection(), false);
  // The 1200 points divide into 400 and 800, so neither column is told the split's full width.
  EXPECT_EQ(told, (std::vector<std::string>{"A willSize 400x600", "B willSize 800x600"}));
  EXPECT_EQ(primary->view()->frame(), image::makeRect(0, 0, 400, 600));
  EXPECT_EQ(secondary->view()->frame(), image::makeRect(400, 0, 800, 600));
}

}  // namespace
}  // namespace plat::ui
