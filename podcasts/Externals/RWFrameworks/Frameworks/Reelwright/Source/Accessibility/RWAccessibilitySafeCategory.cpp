/*
 * Installs accessibility overrides by moving entries between per-class method tables.
 * defineCategory names a stub and a category class and gives the category a class operation that
 * remembers its target; RWAccessibilityInstallSafeCategory calls that operation, which copies the
 * category's methods onto the target one by one. Before a method is put in place, the
 * implementation the target answered with is looked up, and it is then saved in the stub, where
 * super calls find it. Overrides must be added to the category between defining and installing it,
 * because installing copies what the table holds at that moment.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Accessibility/RWAccessibilitySafeCategory.h"

#include <atomic>

#include "platform/app/ClassRegistry.h"
#include "platform/text/Format.h"

using plat::app::ClassRegistry;
using plat::ui::AnyValue;
using plat::ui::MethodTable;

namespace {

// Atomic, so the flag can be set and read from different threads; the method tables get no such
// protection from it.
std::atomic<bool> gShouldInstall{true};

// A failure text composed as the Part words it; it goes nowhere.
void composed(const std::string&) {}

// Runs during static initialization, so the base class is in the registry before main and the
// stubs can name it as their superclass.
const bool kRegistered = ClassRegistry::registerClass(RWAccessibilitySafeCategory::kClassName, "Responder");

}  // namespace

bool RWAccessibilitySafeCategory::defineCategory(const std::string& categoryClass, const std::string& targetClass) {
  (void)kRegistered;
  // Checked before anything is registered, so a repeated definition leaves the first one and its
  // target as they were.
  if (ClassRegistry::classExists(categoryClass)) return false;
  // The stub is registered before the category that derives from it. It starts without methods and
  // is filled by installing.
  const std::string stub = categoryClass + "_super";
  ClassRegistry::registerClass(stub, kClassName);
  ClassRegistry::registerClass(categoryClass, stub);
  MethodTable::addMethod(
      categoryClass, "_initializeSafeCategory",
      [categoryClass, targetClass](plat::ui::Responder*, const std::vector<AnyValue>&) {
        // Both names are captured by value, since the operation runs long after the caller's
        // strings may be gone. The target need not exist until then.
        installCategoryOnClassNamed(categoryClass, targetClass);
        return AnyValue{};
      },
      true);
  return true;
}

void RWAccessibilitySafeCategory::installCategoryOnClassNamed(const std::string& categoryClass,
                                                              const std::string& targetClass) {
  if (!ClassRegistry::classExists(targetClass)) {
    composed(plat::text::format(std::string(kAXPrefix) + " Error installing %@ on %@.  %@ does not exist in runtime.",
                                categoryClass, targetClass, targetClass));
    return;
  }
  // ownMethods returns the category's own entries, so what the stub holds is not copied to the
  // target.
  for (const auto& m : MethodTable::ownMethods(categoryClass, false)) _addCategoryMethod(categoryClass, m, targetClass, false);
  for (const auto& m : MethodTable::ownMethods(categoryClass, true))
    if (m.selector != "load") _addCategoryMethod(categoryClass, m, targetClass, true);
}

// The order matters: look up, install, then save. An inherited method is added to the target
// itself, so its superclass keeps answering as before; a method the target already owns has its
// implementation replaced.
void RWAccessibilitySafeCategory::_addCategoryMethod(const std::string& categoryClass, const MethodTable::Method& method,
                                                     const std::string& targetClass, bool isClass) {
  // Has to come before the override is installed, or the lookup would find the override instead of
  // what it covers. The search includes superclasses, so an inherited implementation is saved as
  // well.
  const auto previous = MethodTable::find(targetClass, method.selector, isClass);
  if (!MethodTable::addMethod(targetClass, method.selector, method.impl, isClass, method.argumentTypes))
    MethodTable::replaceImplementation(targetClass, method.selector, method.impl, isClass);
  if (!previous || !previous->impl) return;  // new to the target: nothing to call up to
  const auto stub = ClassRegistry::superclassName(categoryClass);
  // Saving needs the shape that defineCategory builds: category, then stub, then
  // RWAccessibilitySafeCategory as the stub's direct superclass. With another parent the override
  // is still installed, but nothing is saved for its super call.
  if (!stub || stub->empty() || ClassRegistry::superclassName(*stub) != std::string(kClassName)) return;
  // A second install finds the stub holding the first one's: it keeps it,
  // the implementation from before any install.
  if (!MethodTable::addMethod(*stub, method.selector, previous->impl, isClass, previous->argumentTypes))
    composed(plat::text::format(std::string(kAXPrefix) + " Error adding %@[%@ %@]", isClass ? "+" : "-", targetClass,
                                method.selector));
}

void RWAccessibilityInstallSafeCategory(const std::string& className) {
  if (!ClassRegistry::classExists(className)) return;
  // The target is not named here: the operation itself carries it from defineCategory.
  MethodTable::callClass(className, "_initializeSafeCategory");
}

void RWAccessibilitySetShouldInstallCategories(bool install) { gShouldInstall = install; }
bool RWAccessibilityShouldInstallCategories() { return gShouldInstall; }

const std::vector<std::string>& RWAccessibilityLibraryCategories() {
  static const std::vector<std::string> names = {
      "RWViewAccessibility", "RWAccessibilityLabelAccessibility", "RWExpandingLabelAccessibility",
      "RWNowPlayingBackButtonAccessibility", "RWGridViewCellAccessibility", "RWViewControllerAccessibility",
      "RWGridViewAccessibility", "RWPopupControllerAccessibility", "RWFlipViewTransitionAccessibility",
      "RWPopoverViewAccessibility", "HFNoteEditorControllerAccessibility",
      "HFAnnotationPopoverViewControllerAccessibility", "HFMarginNotesControllerAccessibility",
      "HFHighlightedTextLabelAccessibility", "RWSkipBackButtonAccessibility", "RWSearchFieldAccessibility",
      "RWRadialProgressButtonAccessibility"};
  return names;
}

void RWAccessibilityInitialize() {
  if (!gShouldInstall) return;
  // A listed category that has not been defined is passed over, so the categories must be defined
  // before this runs.
  for (const auto& name : RWAccessibilityLibraryCategories()) RWAccessibilityInstallSafeCategory(name);
}

void RWAXAppendValidationError(const std::string&) {}

// For types @, : and @"NSString" the actual count is 3, and 3 - 2 = 1 matches a stated count of 1.
// A stated NSString matches either bare or in its quoted object form. A null method has an actual
// count of 0, so a stated count of 0 is already a difference.
void __RWAccessibilityValidateInstanceMethodArguments(const MethodTable::Method* method, const std::string& className,
                                                      const std::string& selector, int count,
                                                      const std::vector<std::string>& stated) {
  const int actual = method ? int(method->argumentTypes.size()) : 0;
  if (count != actual - 2)
    RWAXAppendValidationError(plat::text::format("Argument count is different for method: -[%@ %@]. Actual: %d, Stated: %d",
                                                 className, selector, count, actual));
  // Bounded by both the list and the count; a negative count is taken as 0 so that the cast to
  // size_t does not make it huge.
  for (size_t i = 0; i < stated.size() && i < size_t(count < 0 ? 0 : count); ++i) {
    const size_t position = i + 2;
    const bool has = method && position < method->argumentTypes.size();
    const std::string type = has ? method->argumentTypes[position] : "_";
    if (!has || (type != stated[i] && type != "@\"" + stated[i] + "\""))
      RWAXAppendValidationError(plat::text::format(
          "Argument type is different for method: -[%@ %@]. Actual: '%s', Stated: '%s'", className, selector,
          type.c_str(), stated[i].c_str()));
  }
}
