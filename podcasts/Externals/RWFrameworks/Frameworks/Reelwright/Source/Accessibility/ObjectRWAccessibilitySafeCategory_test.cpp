/*
 * Registers a view class with the class registry and method table during static initialization,
 * then reads it by name and through key paths, attaches values to it and searches small view
 * trees. The lookups go by the string from className(), so the registered name and the class must
 * agree. Key paths and tree searches work on shared objects, while the plain reads make do with a
 * cell on the stack.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Accessibility/ObjectRWAccessibilitySafeCategory.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/app/ClassRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace {

using AX = ObjectRWAccessibilitySafeCategory;
using plat::ui::AnyValue;
using plat::ui::MethodTable;
using plat::ui::Responder;

// A cell with a private count, a property and operations registered by name.
class AXHelpersCell : public plat::ui::View {
 public:
  // Must equal the name used in registerCell, or none of the entries below would be found.
  const char* className() const override { return "AXHelpersCell"; }
  int64_t count = 7;
  int runs = 0;
};

bool registerCell() {
  // Naming "View" as the parent is what lets inherited entries answer for this class.
  plat::app::ClassRegistry::registerClass("AXHelpersCell", "View");
  MethodTable::addMethod("AXHelpersCell", "title", [](Responder*, const auto&) { return AnyValue(plat::Value::string("Pilot")); });
  // Registered under the "is" form alone, so the key "played" succeeds on its second try.
  MethodTable::addMethod("AXHelpersCell", "isPlayed", [](Responder*, const auto&) { return AnyValue(plat::Value::boolean(true)); });
  MethodTable::addMethod("AXHelpersCell", "status", [](Responder*, const auto&) { return AnyValue(plat::Value::string("YES")); });
  MethodTable::addMethod("AXHelpersCell", "refresh", [](Responder* self, const auto&) {
    // The cast holds because the entry is registered for this class, so the receiver is an
    // AXHelpersCell.
    ++static_cast<AXHelpersCell*>(self)->runs;
    return AnyValue(plat::Value::int64(1));
  });
  // The three types stand for receiver, selector and one argument, one more than by-name reads
  // accept.
  MethodTable::addMethod("AXHelpersCell", "setTitle:", [](Responder*, const auto&) { return AnyValue(plat::Value::int64(1)); },
                         false, {"@", ":", "@"});
  // No method is called "count" or "isCount", so reading "count" falls through to this cell.
  MethodTable::addCell("AXHelpersCell", "_count", {[](Responder& r) {
                                                    return AnyValue(plat::Value::int64(static_cast<AXHelpersCell&>(r).count));
                                                  },
                                                  [](Responder& r, AnyValue v) {
                                                    // An empty value leaves the count unchanged.
                                                    if (v.value) v.value->numberAs(static_cast<AXHelpersCell&>(r).count);
                                                  }});
  return true;
}

// The initializer does the registration, and the first test asserts the flag before it relies on
// the entries.
const bool kCell = registerCell();

TEST(AXObjectReadsTest, ByNameReadsAnswerOnlyWhatTheClassRegisters) {
  ASSERT_TRUE(kCell);
  AXHelpersCell cell;
  EXPECT_EQ(AX::rwaxValueForKey(cell, "title").value->str(), "Pilot");
  EXPECT_TRUE(AX::rwaxValueForKey(cell, "noSuchKey").empty());
  EXPECT_TRUE(AX::rwaxValueForKey(cell, "").empty());
  EXPECT_TRUE(AX::rwaxValueForKey(cell, "setTitle:").empty());  // an operation with an argument is not read
  AX::rwaxValueForKey(cell, "refresh");  // a parameterless operation runs
  EXPECT_EQ(cell.runs, 1);
  int64_t n = 0;
  AX::rwaxValueForKey(cell, "count").value->numberAs(n);  // the storage cell behind the key
  EXPECT_EQ(n, 7);
  EXPECT_TRUE(AX::rwaxBoolForKey(cell, "played"));   // "is" + Key
  // The count is 7, and any nonzero number reads as true.
  EXPECT_TRUE(AX::rwaxBoolForKey(cell, "count"));
  EXPECT_FALSE(AX::rwaxBoolForKey(cell, "status"));  // text never counts, whatever it says
  EXPECT_FALSE(AX::rwaxBoolForKey(cell, "noSuchKey"));
  // Inherited entries answer too: the toolkit's queries are operations of the root class.
  EXPECT_FALSE(AX::rwaxBoolForKey(cell, "isAccessibilityElement"));

  auto ivar = AX::rwaxIvarForKey(cell, "_count");
  ASSERT_TRUE(ivar);
  // Writes through the registered setter, so the field itself changes from 7 to 12.
  ivar->set(cell, AnyValue(plat::Value::int64(12)));
  EXPECT_EQ(cell.count, 12);
  EXPECT_FALSE(AX::rwaxIvarForKey(cell, "_missing"));
}

TEST(AXObjectReadsTest, KeyPathsStepThroughObjectsAndDictionaries) {
  auto parent = std::make_shared<plat::ui::View>();
  auto cell = std::make_shared<AXHelpersCell>();
  parent->addSubview(cell);
  parent->setAccessibilityLabel("Row");
  // No container is set by hand: the cell's superview answers as its container, and the second
  // step reads that view's label.
  EXPECT_EQ(AX::rwaxValueForKeyPath(*cell, "accessibilityContainer.accessibilityLabel").value->str(), "Row");
  // The first step yields the string "Pilot", which is neither an object nor a dictionary.
  EXPECT_TRUE(AX::rwaxValueForKeyPath(*cell, "title.length").empty());
  // The unknown first key gives an empty value, and the next step stops on it.
  EXPECT_TRUE(AX::rwaxValueForKeyPath(*cell, "nothing.accessibilityLabel").empty());
}

TEST(AXObjectStorageTest, IdentificationAndStorageAreIndependent) {
  AXHelpersCell cell;
  EXPECT_FALSE(AX::rwaxIdentification(cell));
  AX::rwaxSetIdentification(cell, "cell-1");
  // Uses the identification key's own text as the storage key, to show that the two slots do not
  // collide.
  AX::rwaxStorageSetRetainedValue(cell, AnyValue(plat::Value::string("kept")), "RWAXIdentification");
  EXPECT_EQ(AX::rwaxIdentification(cell), "cell-1");
  EXPECT_EQ(AX::rwaxStorageValueForKey(cell, "RWAXIdentification").value->str(), "kept");
  // A key assembled at run time shows that keys match by content, not by the address of a literal.
  AX::rwaxStorageSetRetainedValue(cell, AnyValue(plat::Value::string("again")), std::string("RWAX") + "Identification");
  EXPECT_EQ(AX::rwaxStorageValueForKey(cell, "RWAXIdentification").value->str(), "again");  // equal keys, one slot
  EXPECT_TRUE(AX::rwaxStorageValueForKey(cell, "other").empty());
  AX::rwaxSetIdentification(cell, std::nullopt);
  EXPECT_FALSE(AX::rwaxIdentification(cell));
}

TEST(AXTreeSearchTest, DescendantsPreOrderElementsFirstAncestorsFromTheContainer) {
  // root: [a: [a1, a2], b]; b keeps two elements (e0, e1); a2 reports the not-found count.
  auto root = std::make_shared<plat::ui::View>();
  auto a = std::make_shared<plat::ui::View>(), b = std::make_shared<plat::ui::View>();
  auto a1 = std::make_shared<plat::ui::View>();
  auto a2 = std::make_shared<plat::ui::Label>();
  root->addSubview(a);
  root->addSubview(b);
  a->addSubview(a1);
  a->addSubview(a2);
  // The elements are given b as their container; the ancestor searches from e1 below climb through
  // that link.
  auto e0 = std::make_shared<plat::ui::AccessibilityElement>(b);
  auto e1 = std::make_shared<plat::ui::AccessibilityElement>(b);
  b->setAccessibilityElements(std::vector<std::shared_ptr<Responder>>{e0, e1});
  std::vector<Responder*> visited;
  AX::_accessibilityFindDescendant(root, [&](const AX::ObjectRef& o) {
    visited.push_back(o.get());
    // Never matching forces a walk of the whole tree, so the order of all visits can be compared.
    return false;
  });
  // All of a's subtree comes before b, and siblings keep their order although the walker's stack
  // is last in, first out.
  EXPECT_EQ(visited, (std::vector<Responder*>{root.get(), a.get(), a1.get(), a2.get(), b.get(), e0.get(), e1.get()}));
  EXPECT_EQ(AX::_accessibilityFindDescendant(root, [](const AX::ObjectRef&) { return true; }), root);
  EXPECT_EQ(AX::rwaxDescendentOfType(root, "Label"), a2);
  // root, a and a1 are visited earlier but are plain views that do not report themselves as
  // accessibility elements.
  EXPECT_EQ(AX::rwaxUnignoredDescendant(root), a2);
  EXPECT_EQ(AX::rwaxDescendentOfType(root, "Button"), nullptr);

  // Ancestors start at the container: the receiver is never tested.
  int tested = 0;
  // The predicate would accept a1, so getting root proves that the receiver was skipped; the two
  // calls were for a and root.
  EXPECT_EQ(AX::_rwaxFindAncestor(*a1, [&](const AX::ObjectRef& o) {
              ++tested;
              return o == a1 || o == root;
            }),
            root);
  EXPECT_EQ(tested, 2);
  EXPECT_EQ(AX::rwaxElementIsAncestor(*e1, b), b);
  // The climb from e1 goes through b to root; a is b's sibling and is not on that path.
  EXPECT_EQ(AX::rwaxElementIsAncestor(*e1, a), nullptr);
  // Both a and root are views; the nearer one is answered.
  EXPECT_EQ(AX::rwaxAncestorIsKindOf(*a2, "View"), a);
  // root is a View itself but has no container, so there is nothing to test.
  EXPECT_EQ(AX::rwaxAncestorIsKindOf(*root, "View"), nullptr);
}

}  // namespace
