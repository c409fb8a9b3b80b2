// RWAccessibilitySafeCategory: accessibility overrides installed on classes
// by name.
//
// There is no object runtime to copy methods with: a safe category is a
// class of the one class registry (plat::app::ClassRegistry) whose
// operations live in the toolkit's per-class method tables
// (plat::ui::MethodTable), which the toolkit's accessibility queries
// consult. For a target X, defineCategory("XAccessibility", "X") names the
// empty stub "XAccessibility_super" (deriving from this class), the
// category class "XAccessibility" (deriving from the stub) and its class
// operation `_initializeSafeCategory`, which installs the category on X.
// The overrides are added to "XAccessibility" with MethodTable::addMethod;
// inside one, MethodTable::callSuper("XAccessibility", self, selector)
// reaches what X answered before the install (saved in the stub).
//
//   RWAccessibilitySafeCategory::defineCategory("BWCellAccessibility", "BWCell");
//   plat::ui::MethodTable::addMethod("BWCellAccessibility", "accessibilityLabel", impl);
//   RWAccessibilityInstallSafeCategory("BWCellAccessibility");
//
// Installing changes process-wide tables without a lock: main thread, at
// launch, before the targets are queried. No failure raises or is logged.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/MethodTable.h"

class RWAccessibilitySafeCategory {
 public:
  static constexpr const char* kClassName = "RWAccessibilitySafeCategory";
  // The accessibility prefix of the failure texts.
  static constexpr const char* kAXPrefix = "AX Safe Category:";

  // Names the stub and category classes and the category's
  // `_initializeSafeCategory`. False when the category class exists already.
  static bool defineCategory(const std::string& categoryClass, const std::string& targetClass);

  // Copies the category's operations onto the target (instance ones in the
  // order listed, then class-side ones but `load`).
  static void installCategoryOnClassNamed(const std::string& categoryClass, const std::string& targetClass);
  // Installs one operation on the target, saving the implementation it had
  // in the category's stub for the super call.
  static void _addCategoryMethod(const std::string& categoryClass, const plat::ui::MethodTable::Method& method,
                                 const std::string& targetClass, bool isClass);
};

// Sends `_initializeSafeCategory` to the class of that name, when there is one.
void RWAccessibilityInstallSafeCategory(const std::string& className);
// The install flag (true at start): gates RWAccessibilityInitialize only.
void RWAccessibilitySetShouldInstallCategories(bool install);
bool RWAccessibilityShouldInstallCategories();
// The library's seventeen categories, in their order, when the flag is set.
void RWAccessibilityInitialize();
// The names RWAccessibilityInitialize installs, in order.
const std::vector<std::string>& RWAccessibilityLibraryCategories();

// A debugging aid: compares a method's argument types (after the receiver
// and the selector) with stated ones (type encodings or class names), each
// difference a text handed to RWAXAppendValidationError. No effect.
void __RWAccessibilityValidateInstanceMethodArguments(const plat::ui::MethodTable::Method* method,
                                                      const std::string& className, const std::string& selector,
                                                      int count, const std::vector<std::string>& stated);
// The hook for a validation error; does nothing.
void RWAXAppendValidationError(const std::string& text);
