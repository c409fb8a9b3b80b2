// The containment back-port, on a device whose OS version is below 5.0.
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/app/ClassRegistry.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/ui/NavigationController.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/View Controllers/ViewControllerContaining/testing/ViewControllerContainmentCases.h"

namespace {

// The root reports 4.3, written by VersionRoot::prepare; the first test asserts that this version
// selects the back-port.
[[maybe_unused]] ::testing::Environment* const kRoot = PLAT_TEST_FILE_ENVIRONMENT(new VersionRoot("4.3"));

class BackportContainmentTest : public ContainmentFixture {};

// A controller that turns automatic forwarding off, by name, as the back-port reads it.
class Unforwarding : public Journaled {
  PLAT_UI_CLASS(Unforwarding)
 public:
  using Journaled::Journaled;
  // Puts the class and its answer of false in the static tables, where a lookup by name finds
  // them. The one test that needs the answer calls this before it makes an instance.
  static void registerOnce() {
    plat::app::ClassRegistry::registerClass("Unforwarding", "ViewController");
    MethodTable::addMethod("Unforwarding", "automaticallyForwardAppearanceAndRotationMethodsToChildViewControllers",
                           [](plat::ui::Responder*, const auto&) { return plat::ui::AnyValue(plat::Value::boolean(false)); },
                           false, {"B", ":"});
  }
};

TEST_F(BackportContainmentTest, TheReplacementsAreInPlaceAndKeepTheirOwnLinks) {
  ASSERT_TRUE(Containing::usesBackport());
  // The operation is there by name once load() has run in SetUp; on a current release the same
  // lookup finds nothing.
  ASSERT_TRUE(MethodTable::find("ViewController", "cancelBeginAppearanceTransition").has_value());
  auto parent = std::make_shared<Journaled>("P");
  auto child = std::make_shared<Journaled>("C");
  EXPECT_TRUE(Containing::rw_childViewControllers(*parent).empty());
  EXPECT_TRUE(parent->associatedValue(Containing::kChildrenKey).empty());  // made with the first child
  Containing::rw_addChildViewController(*parent, child);
  EXPECT_TRUE(parent->childViewControllers().empty());  // not the toolkit's
  EXPECT_FALSE(parent->associatedValue(Containing::kChildrenKey).empty());
  EXPECT_EQ(Containing::rw_parentViewController(*child), parent.get());
  // The parent link does not own: gone with the parent.
  parent.reset();
  EXPECT_EQ(Containing::rw_parentViewController(*child), nullptr);
  // The child has begun no transition in this test, and cancelling without one throws.
  EXPECT_THROW(MethodTable::call(child.get(), "cancelBeginAppearanceTransition"), std::logic_error);
}

TEST_F(BackportContainmentTest, AddingItselfOrToANavigationControllerIsRefused) {
  auto c = std::make_shared<Journaled>("C");
  EXPECT_THROW(Containing::rw_addChildViewController(*c, c), std::logic_error);
  auto nav = std::make_shared<plat::ui::NavigationController>();
  EXPECT_THROW(Containing::rw_addChildViewController(*nav, c), std::logic_error);
  // Neither refused call may leave a trace: the checks come before any parent link is recorded.
  EXPECT_EQ(Containing::rw_parentViewController(*c), nullptr);
}

TEST_F(BackportContainmentTest, AddedTwiceAndTakenFromAnotherParent) { addedTwiceThenTakenFromAnotherParent(); }

TEST_F(BackportContainmentTest, AppearanceOrderAndASecondBeginLogged) {
  appearanceReachesChildrenInOrderAndASecondBeginIsLogged(logged);
  // The shared case logs one line for the second begin and one for the unmatched end, in that
  // order, so the begin is next to last and the end is last. The size check keeps the index below
  // from wrapping round.
  ASSERT_GE(logged.size(), 2u);
  EXPECT_NE(logged[logged.size() - 2].find("beginAppearanceTransition Unbalance in: ViewController"), std::string::npos);
  EXPECT_NE(logged.back().find("when it should be <1>"), std::string::npos);
}

TEST_F(BackportContainmentTest, PresentationFromTheOutermostAncestor) { presentationFromTheOutermostAncestor(); }

TEST_F(BackportContainmentTest, WithoutForwardingTheStateIsKeptButNothingElseRuns) {
  Unforwarding::registerOnce();
  auto parent = std::make_shared<Unforwarding>("P");
  auto child = std::make_shared<Journaled>("C");
  contain(*parent, child);
  // Drops the two move callbacks that contain() journals, so that what follows is the transition
  // alone.
  journal.clear();
  parent->beginAppearanceTransition(true, false);
  // The state is 2 between begin and end of an appearance and 1 once it has ended, with a count of
  // 1 for the one open begin. Both are kept up on the parent even though its children are not
  // told.
  EXPECT_EQ(Containing::pt_appearenceState(*parent), 2);
  EXPECT_EQ(Containing::pt_appearenceTransitionCount(*parent), 1);
  parent->endAppearanceTransition();
  EXPECT_EQ(Containing::pt_appearenceState(*parent), 1);
  EXPECT_EQ(journal, std::vector<std::string>{"P willAppear"});  // neither the child nor the previous did-callback
}

TEST_F(BackportContainmentTest, MemoryWarningsAndRotationsReachChildrenOutsideTheView) {
  auto parent = std::make_shared<Journaled>("P");
  auto child = std::make_shared<Journaled>("C");
  // The child is added without contain(), so its view is not placed in the parent's view; memory
  // warnings and rotations must reach it all the same, unlike appearance callbacks.
  Containing::rw_addChildViewController(*parent, child);
  parent->sendDidReceiveMemoryWarning();
  EXPECT_EQ(journal, (std::vector<std::string>{"C willMove in", "P memoryWarning", "C memoryWarning"}));
  // Called by name, so that the entry in the method table runs; the child's orientation then shows
  // that the rotation was passed down.
  MethodTable::call(parent.get(), "willAnimateRotationToInterfaceOrientation:duration:",
                    {plat::Value::int64(int64_t(plat::ui::InterfaceOrientation::kPortrait)), plat::Value::float64(0.3)});
  EXPECT_EQ(child->interfaceOrientation(), plat::ui::InterfaceOrientation::kPortrait);
}

TEST_F(BackportContainmentTest, CollapsingTheStateMatchesTheWindow) {
  auto c = std::make_shared<Journaled>("C");
  // Becoming the window's root completes an appearance, which leaves the state at 1.
  plat::ui::Screen::main().window()->setRootViewController(c);
  EXPECT_EQ(Containing::pt_appearenceState(*c), 1);
  journal.clear();
  // State 1 agrees with a view that is in the window, so there is nothing to bring in line and no
  // callback is sent.
  Containing::pt_collapseViewAppearanceState(*c);
  EXPECT_TRUE(journal.empty());
  // With its view out of the window the controller can no longer count as appeared. After the
  // collapse the journal holds one will and did pair, and the state has gone from 1 to 0.
  c->view()->removeFromSuperview();
  Containing::pt_collapseViewAppearanceState(*c);
  EXPECT_EQ(journal, (std::vector<std::string>{"C willDisappear", "C didDisappear"}));
  EXPECT_EQ(Containing::pt_appearenceState(*c), 0);
}

}  // namespace
