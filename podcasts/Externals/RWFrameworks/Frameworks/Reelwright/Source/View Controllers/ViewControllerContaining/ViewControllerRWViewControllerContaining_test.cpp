/*
 * Runs the containment cases on a root that reports release 9.0, where adding a child goes to the
 * toolkit's own containment and the back-port's methods are absent from the method table. The
 * cases shared with the back-port come from the header under testing; the tests written here cover
 * what differs, such as where the parent link is kept and which call is refused. The last test
 * checks the method list helpers on plain data and does without the fixture.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/View Controllers/ViewControllerContaining/ViewControllerRWViewControllerContaining.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/testing/FileEnvironment.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/View Controllers/ViewControllerContaining/testing/ViewControllerContainmentCases.h"

namespace {

// A current OS release: the toolkit's own containment.
[[maybe_unused]] ::testing::Environment* const kRoot = PLAT_TEST_FILE_ENVIRONMENT(new VersionRoot("9.0"));

class NativeContainmentTest : public ContainmentFixture {};

TEST_F(NativeContainmentTest, NoReplacementExistsAndAddIsTheToolkitsAdd) {
  EXPECT_FALSE(Containing::usesBackport());
  EXPECT_FALSE(MethodTable::find("ViewController", "pt_viewWillAppear:").has_value());
  EXPECT_FALSE(MethodTable::find("ViewController", "cancelBeginAppearanceTransition").has_value());
  auto parent = std::make_shared<Journaled>("P");
  auto child = std::make_shared<Journaled>("C");
  Containing::rw_addChildViewController(*parent, child);
  EXPECT_EQ(parent->childViewControllers(), std::vector<plat::ui::ViewControllerRef>{child});
  EXPECT_EQ(child->parentViewController(), parent.get());
  // The toolkit holds the link itself, so the key under which the back-port would keep the parent
  // stays unset.
  EXPECT_TRUE(child->associatedValue(Containing::kParentKey).empty());
  // Nothing calls it from 5.0 on; reaching it is a programming error.
  EXPECT_THROW(Containing::rw_removeChildViewController(*parent, child), std::logic_error);
}

TEST_F(NativeContainmentTest, AddedTwiceAndTakenFromAnotherParent) { addedTwiceThenTakenFromAnotherParent(); }

TEST_F(NativeContainmentTest, AppearanceOrderAndASecondBeginLogged) {
  appearanceReachesChildrenInOrderAndASecondBeginIsLogged(logged);
}

TEST_F(NativeContainmentTest, PresentationFromTheOutermostAncestor) { presentationFromTheOutermostAncestor(); }

TEST_F(NativeContainmentTest, HostsAreViewControllersButNotNavigationControllers) {
  // The question is asked by class name; a navigation controller is refused although it is a view
  // controller too.
  EXPECT_TRUE(Containing::canHostChildViewControllers("ViewController"));
  EXPECT_FALSE(Containing::canHostChildViewControllers("NavigationController"));
}

TEST(ContainmentMethodListTest, ContainsOnlyAGivenMethodAmongTheFirstCount) {
  MethodTable::Method a, b;
  a.selector = "viewWillAppear:";
  b.selector = "dealloc";
  const std::vector<MethodTable::Method> list = {a, b};
  // The list holds copies of a and b, so the match on &b goes by content and not by address. The
  // count limits the search: with 1 just the entry of a is looked at, and b is not found.
  EXPECT_TRUE(Containing::methodListContainsMethod(list, 2, &b));
  EXPECT_FALSE(Containing::methodListContainsMethod(list, 1, &b));
  EXPECT_FALSE(Containing::methodListContainsMethod(list, 0, &a));
  EXPECT_FALSE(Containing::methodListContainsMethod(list, 2, nullptr));
  EXPECT_NO_THROW(Containing::assertInstancesRespondToSelectors("ViewController", {"viewWillAppear:"}));
  EXPECT_THROW(Containing::assertInstancesRespondToSelectors("ViewController", {"noSuchOperation"}), std::logic_error);
}

}  // namespace
