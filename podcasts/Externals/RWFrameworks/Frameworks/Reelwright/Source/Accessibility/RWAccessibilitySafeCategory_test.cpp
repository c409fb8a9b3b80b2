/*
 * Exercises defining and installing categories through the real registry and method tables. Those
 * are process-wide and are not reset between tests, so each test works on class names of its own.
 * Small helpers build implementations that answer a fixed text, or a prefix plus the super call's
 * text, so the resulting string shows which implementations ran and in what order. The tests cover
 * normal and repeated installs, absent classes, a wrongly shaped category, the install flag, a
 * toolkit query and the signature check.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Accessibility/RWAccessibilitySafeCategory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/app/ClassRegistry.h"
#include "platform/ui/Label.h"

namespace {

using plat::app::ClassRegistry;
using plat::ui::AnyValue;
using plat::ui::MethodTable;
using plat::ui::Responder;

// An object of a class named at run time.
class Named : public Responder {
 public:
  // Lets a test send a selector to a class that exists just as a name in the registry, without a
  // C++ type for it.
  explicit Named(std::string name) : name_(std::move(name)) {}
  // The pointer refers to name_, so it is valid as long as the object lives and its name is
  // unchanged.
  const char* className() const override { return name_.c_str(); }

 private:
  std::string name_;
};

// A test label class whose own accessibility comes from the toolkit's label.
class SafeCategoryTestLabel : public plat::ui::Label {
 public:
  // Methods are looked up under this name, so it has to match the class registered in the test and
  // the category's target.
  const char* className() const override { return "SafeCategoryTestLabel"; }
};

// The text is captured by value because the implementation stays in a process-wide table after the
// test has returned.
MethodTable::Impl answer(std::string text) {
  return [text](Responder*, const std::vector<AnyValue>&) { return AnyValue(plat::Value::string(text)); };
}

// An override answering `prefix` followed by what the super call gives.
MethodTable::Impl overrideWithSuper(std::string category, std::string selector, std::string prefix) {
  return [=](Responder* self, const std::vector<AnyValue>& args) {
    // The super call names the category, not the object's class: the category is what leads to the
    // stub holding the saved implementation.
    AnyValue previous = MethodTable::callSuper(category, self, selector, args);
    // When nothing was saved the super call gives no text, and the answer is the prefix alone.
    const std::string before = previous.value && previous.value->is(plat::Kind::String) ? previous.value->str() : "";
    return AnyValue(plat::Value::string(prefix + before));
  };
}

// The marker keeps a missing answer apart from an empty text.
std::string call(const std::string& cls, const std::string& selector) {
  Named object(cls);
  AnyValue v = MethodTable::call(&object, selector);
  return v.value && v.value->is(plat::Kind::String) ? v.value->str() : "<nothing>";
}

// Looks at the methods a class holds itself, which is how the tests tell a saved or copied method
// from an inherited one.
bool ownHas(const std::string& cls, const std::string& selector, bool classSide = false) {
  auto list = MethodTable::ownMethods(cls, classSide);
  return std::any_of(list.begin(), list.end(), [&](const auto& m) { return m.selector == selector; });
}

// spokenName is inherited by the target, spokenHint is its own and _axSetup is new to it, so one
// install takes each path through _addCategoryMethod.
TEST(SafeCategoryInstallTest, InheritedOwnAndNewOperationsAndTheSuperCall) {
  ClassRegistry::registerClass("SCBase", "Responder");
  // The superclass is registered first, and spokenName is given to it alone, so that the target
  // has to inherit it.
  ClassRegistry::registerClass("SCTarget", "SCBase");
  MethodTable::addMethod("SCBase", "spokenName", answer("base"));
  MethodTable::addMethod("SCTarget", "spokenHint", answer("own hint"));
  ASSERT_TRUE(RWAccessibilitySafeCategory::defineCategory("SCTargetAccessibility", "SCTarget"));
  MethodTable::addMethod("SCTargetAccessibility", "spokenName",
                         overrideWithSuper("SCTargetAccessibility", "spokenName", "override of "));
  MethodTable::addMethod("SCTargetAccessibility", "spokenHint",
                         overrideWithSuper("SCTargetAccessibility", "spokenHint", "replaced "));
  MethodTable::addMethod("SCTargetAccessibility", "_axSetup", answer("set up"));
  // A class-side load is the one operation that installing leaves behind; axClassAnswer beside it
  // shows that other class-side operations are copied.
  MethodTable::addMethod("SCTargetAccessibility", "load", answer("loaded"), true);
  MethodTable::addMethod("SCTargetAccessibility", "axClassAnswer", answer("class side"), true);

  RWAccessibilityInstallSafeCategory("SCTargetAccessibility");
  // An inherited operation: overridden on the target alone, its super call the inherited one.
  EXPECT_EQ(call("SCTarget", "spokenName"), "override of base");
  // The override went into the target's own table, so the superclass it was inherited from is
  // untouched.
  EXPECT_EQ(call("SCBase", "spokenName"), "base");
  // The target's own operation: replaced, the super call reaching the previous one.
  EXPECT_EQ(call("SCTarget", "spokenHint"), "replaced own hint");
  // A new operation: callable on the target, with nothing saved for it.
  EXPECT_EQ(call("SCTarget", "_axSetup"), "set up");
  // There was no earlier implementation to save, so the stub has no entry for it.
  EXPECT_FALSE(ownHas("SCTargetAccessibility_super", "_axSetup"));
  EXPECT_TRUE(ownHas("SCTargetAccessibility_super", "spokenName"));
  // Class-side operations but load, _initializeSafeCategory included.
  EXPECT_EQ(MethodTable::callClass("SCTarget", "axClassAnswer").value->str(), "class side");
  EXPECT_TRUE(ownHas("SCTarget", "_initializeSafeCategory", true));
  EXPECT_FALSE(ownHas("SCTarget", "load", true));

  // A second install behaves as the first alone.
  RWAccessibilityInstallSafeCategory("SCTargetAccessibility");
  // Goes around the class operation, so the copying is repeated by both routes.
  RWAccessibilitySafeCategory::installCategoryOnClassNamed("SCTargetAccessibility", "SCTarget");
  // If a repeated install overwrote the stub, the override would be saved as its own super
  // implementation and would call itself without end.
  EXPECT_EQ(call("SCTarget", "spokenName"), "override of base");
  EXPECT_EQ(call("SCTarget", "spokenHint"), "replaced own hint");
}

// Defining succeeds although the target is not registered, because its existence is checked on
// installing. Neither the target's table nor the stub may then gain a method.
TEST(SafeCategoryInstallTest, AnAbsentTargetOrCategoryChangesNothing) {
  ASSERT_TRUE(RWAccessibilitySafeCategory::defineCategory("SCAbsentAccessibility", "SCAbsent"));
  MethodTable::addMethod("SCAbsentAccessibility", "spokenName", answer("never"));
  RWAccessibilityInstallSafeCategory("SCAbsentAccessibility");
  EXPECT_FALSE(ClassRegistry::classExists("SCAbsent"));
  EXPECT_TRUE(MethodTable::ownMethods("SCAbsent").empty());
  EXPECT_TRUE(MethodTable::ownMethods("SCAbsentAccessibility_super").empty());
  // With no class of that name the call returns at once and does not create one.
  RWAccessibilityInstallSafeCategory("SCNoSuchCategory");
  EXPECT_FALSE(ClassRegistry::classExists("SCNoSuchCategory"));
}

// Built by hand instead of with defineCategory, because that would give the stub the right
// superclass.
TEST(SafeCategoryInstallTest, TheStubMustDeriveFromTheSafeCategoryForASuperCall) {
  ClassRegistry::registerClass("SCLooseTarget", "Responder");
  MethodTable::addMethod("SCLooseTarget", "spokenName", answer("loose"));
  // A category class whose parent does not derive directly from the base: nothing is saved.
  ClassRegistry::registerClass("SCLooseAccessibility_super", "Responder");
  ClassRegistry::registerClass("SCLooseAccessibility", "SCLooseAccessibility_super");
  MethodTable::addMethod("SCLooseAccessibility", "spokenName",
                         overrideWithSuper("SCLooseAccessibility", "spokenName", "over "));
  RWAccessibilitySafeCategory::installCategoryOnClassNamed("SCLooseAccessibility", "SCLooseTarget");
  EXPECT_TRUE(MethodTable::ownMethods("SCLooseAccessibility_super").empty());
  // The override is in place, but its super call finds nothing, so the prefix stands alone and the
  // text loose is missing.
  EXPECT_EQ(call("SCLooseTarget", "spokenName"), "over ");
}

// The same category is tried by both routes with the flag off: the initializer leaves the target
// plain, while the direct install goes through.
TEST(SafeCategoryInstallTest, TheFlagGatesOnlyTheLibrarysInitializer) {
  ClassRegistry::registerClass("SCFlagTarget", "Responder");
  MethodTable::addMethod("SCFlagTarget", "spokenName", answer("plain"));
  // The library's first category, here over a class of this test.
  ASSERT_TRUE(RWAccessibilitySafeCategory::defineCategory("RWViewAccessibility", "SCFlagTarget"));
  MethodTable::addMethod("RWViewAccessibility", "spokenName", answer("library's"));
  EXPECT_EQ(RWAccessibilityLibraryCategories().size(), 17u);
  EXPECT_EQ(RWAccessibilityLibraryCategories().front(), "RWViewAccessibility");
  RWAccessibilitySetShouldInstallCategories(false);
  RWAccessibilityInitialize();
  EXPECT_EQ(call("SCFlagTarget", "spokenName"), "plain");
  RWAccessibilityInstallSafeCategory("RWViewAccessibility");
  EXPECT_EQ(call("SCFlagTarget", "spokenName"), "library's");
  // The flag is shared by the whole process, so it goes back to its starting value for whatever
  // runs next.
  RWAccessibilitySetShouldInstallCategories(true);
}

// Here the question comes from the toolkit's own accessibilityLabel() and not from the test
// helper. The super call yields the label's text, Pilot, and the override puts its prefix in
// front.
TEST(SafeCategoryInstallTest, ToolkitQueriesAnswerWithTheOverride) {
  ClassRegistry::registerClass("SafeCategoryTestLabel", "Label");
  ASSERT_TRUE(RWAccessibilitySafeCategory::defineCategory("SafeCategoryTestLabelAccessibility", "SafeCategoryTestLabel"));
  MethodTable::addMethod("SafeCategoryTestLabelAccessibility", "accessibilityLabel",
                         overrideWithSuper("SafeCategoryTestLabelAccessibility", "accessibilityLabel", "Episode, "));
  RWAccessibilityInstallSafeCategory("SafeCategoryTestLabelAccessibility");
  auto label = std::make_shared<SafeCategoryTestLabel>();
  label->setText("Pilot");
  EXPECT_EQ(label->accessibilityLabel(), "Episode, Pilot");
  // An ordinary label is asked as well, to show that an override on a subclass does not leak to
  // its superclass.
  plat::ui::Label plain;
  plain.setText("Pilot");
  EXPECT_EQ(plain.accessibilityLabel(), "Pilot");
}

// The validator returns nothing and its error hook is empty, so what can be checked is that odd
// input passes through and the stored method keeps its three types.
TEST(SafeCategoryInstallTest, SignatureValidationHasNoEffect) {
  MethodTable::addMethod("SCTypes", "setTitle:", answer("x"), false, {"@", ":", "@\"NSString\""});
  auto m = MethodTable::find("SCTypes", "setTitle:");
  ASSERT_TRUE(m);
  __RWAccessibilityValidateInstanceMethodArguments(&*m, "SCTypes", "setTitle:", 1, {"NSString"});
  // Two differences in one call: the stated count is 2 against an actual 1, and q does not match
  // the string type. The second stated type has no argument to be compared with.
  __RWAccessibilityValidateInstanceMethodArguments(&*m, "SCTypes", "setTitle:", 2, {"q", "@"});
  __RWAccessibilityValidateInstanceMethodArguments(nullptr, "SCTypes", "none", 0, {});
  EXPECT_EQ(MethodTable::find("SCTypes", "setTitle:")->argumentTypes.size(), 3u);
}

}  // namespace
