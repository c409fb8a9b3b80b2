// ViewController(rw_ViewControllerContaining): the one containment
// interface of the library's containers, on every OS release.
//
// From OS 5.0 on the operations forward to the toolkit's own containment
// (plat::ui::ViewController). Below 5.0 the library keeps the links and the
// appearance state itself: load() installs the back-port, replacement
// operations prefixed pt_ put in place of the toolkit's through its method
// table (the platform's methods by selector, as MethodTable.h explains),
// each reaching the one it replaced as "previous". The back-port keeps its
// state in values attached to each controller under the "pt_..." keys and
// logs unbalanced appearance transitions through RWLogger.
//
// Assertions (broken preconditions: programming errors, no outside input
// reaches them) throw std::logic_error, the platform's internal
// inconsistency, with the source path, line and description.
//
// Every operation here is main-thread only. load() runs once per process,
// at launch, before any controller exists (the first call of any operation
// here runs it too); what it installs is never removed.
//
//   ViewControllerRWViewControllerContaining::load();
//   ViewControllerRWViewControllerContaining::rw_addChildViewController(*parent, child);
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/MethodTable.h"
#include "platform/ui/ViewController.h"

class ViewControllerRWViewControllerContaining {
 public:
  using ViewController = plat::ui::ViewController;
  using ViewControllerRef = plat::ui::ViewControllerRef;

  // The back-port's attached values.
  static constexpr const char* kParentKey = "pt_parentViewController";
  static constexpr const char* kChildrenKey = "pt_childViewControllers";
  static constexpr const char* kBeingPresentedKey = "pt_isBeingPresented";
  static constexpr const char* kBeingDismissedKey = "pt_isBeingDismissed";
  static constexpr const char* kMovingToParentKey = "pt_isMovingToParentViewController";
  static constexpr const char* kMovingFromParentKey = "pt_isMovingFromParentViewController";
  static constexpr const char* kTransitionCountKey = "pt_appearenceTransitionCount";
  static constexpr const char* kAppearanceStateKey = "pt_appearenceState";

  // Adds the category's operations and, below OS 5.0, performs the swizzles. Once.
  static void load();
  // Whether the back-port is installed.
  static bool usesBackport();

  static void rw_addChildViewController(ViewController& parent, const ViewControllerRef& child);
  static void rw_removeFromParentViewController(ViewController& child);
  // Raises from OS 5.0 on (nothing calls it there).
  static void rw_removeChildViewController(ViewController& parent, const ViewControllerRef& child);
  static ViewController* rw_parentViewController(ViewController& controller);
  static std::vector<ViewControllerRef> rw_childViewControllers(ViewController& controller);
  static void rw_presentModalViewController(ViewController& from, const ViewControllerRef& controller, bool animated);
  static void rw_dismissModalViewControllerAnimated(ViewController& from, bool animated);
  // True for view controllers, false for tab bar and navigation controllers.
  static bool canHostChildViewControllers(const std::string& className);

  // The back-port's appearance state and transition count (0 to 5; 0 or 1).
  static int64_t pt_appearenceState(ViewController& controller);
  static int64_t pt_appearenceTransitionCount(ViewController& controller);
  static void pt_collapseViewAppearanceState(ViewController& controller);

  // The installation, as load() runs it below 5.0.
  static void performSwizzles();
  static void addMethodInPlaceOfMethod(const std::string& replacement, const std::string& platform,
                                       const std::vector<plat::ui::MethodTable::Method>& existingMethods);

  static bool methodListContainsMethod(const std::vector<plat::ui::MethodTable::Method>& list, size_t count,
                                       const plat::ui::MethodTable::Method* method);
  static void assertInstancesRespondToSelectors(const std::string& className, const std::vector<std::string>& selectors);
};
