/*
 * Checks the parent links ClassRegistry keeps: lookups by name, the kind test that follows the
 * links, and its end on a loop. The registry is reached through static calls alone, so each test
 * registers class names of its own.
 */
#include "platform/app/ClassRegistry.h"

#include <gtest/gtest.h>

namespace plat::app {
namespace {

TEST(ClassRegistryHierarchyTest, ClassesKnowTheirParentsAndKinds) {
  ASSERT_TRUE(ClassRegistry::registerClass("HierRoot", ""));
  ASSERT_TRUE(ClassRegistry::registerClass("HierMiddle", "HierRoot"));
  ASSERT_TRUE(ClassRegistry::registerClass("HierLeaf", "HierMiddle"));
  EXPECT_FALSE(ClassRegistry::registerClass("HierLeaf", "HierRoot"));  // the first stays

  EXPECT_TRUE(ClassRegistry::classExists("HierLeaf"));
  EXPECT_FALSE(ClassRegistry::classExists("HierAbsent"));
  EXPECT_EQ(ClassRegistry::superclassName("HierLeaf"), "HierMiddle");
  EXPECT_EQ(ClassRegistry::superclassName("HierRoot"), "");
  // nullopt means the class is unknown, while the empty name above marks a known class without a
  // parent.
  EXPECT_EQ(ClassRegistry::superclassName("HierAbsent"), std::nullopt);

  EXPECT_TRUE(ClassRegistry::isKindOf("HierLeaf", "HierRoot"));
  EXPECT_TRUE(ClassRegistry::isKindOf("HierLeaf", "HierLeaf"));
  EXPECT_FALSE(ClassRegistry::isKindOf("HierRoot", "HierLeaf"));
  EXPECT_FALSE(ClassRegistry::isKindOf("HierAbsent", "HierRoot"));
}

TEST(ClassRegistryHierarchyTest, AParentCycleEndsTheWalk) {
  // CycleB is not registered yet: a parent may be named before it exists.
  ASSERT_TRUE(ClassRegistry::registerClass("CycleA", "CycleB"));
  ASSERT_TRUE(ClassRegistry::registerClass("CycleB", "CycleA"));
  // The links run CycleA, CycleB, CycleA and so on without reaching Elsewhere, so only a bounded
  // walk returns here.
  EXPECT_FALSE(ClassRegistry::isKindOf("CycleA", "Elsewhere"));
}

}  // namespace
}  // namespace plat::app
