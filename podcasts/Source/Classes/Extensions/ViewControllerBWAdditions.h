// ViewController(BWAdditions): where to present from, a debugging text of
// the controller tree and walks over children. Main thread.
#pragma once

#include <functional>
#include <string>

namespace plat::ui {
class ViewController;
}

class ViewControllerBWAdditions {
 public:
  using ViewController = plat::ui::ViewController;

  // The view is loaded and in a window.
  static bool bw_isVisible(ViewController& controller);
  // The last of the chain of presented controllers (the receiver when it presents nothing).
  static ViewController* bw_topViewController(ViewController* controller);
  // The root controller of the application's window, or nothing.
  static ViewController* bw_rootViewController();
  // One line per controller, "(%p) [SRI:%@] %@", children indented by tab, bar, tab.
  static std::string recursiveDescription(ViewController& controller);
  static std::string& _recursiveDescriptionWithLevel(ViewController& controller, size_t level, std::string& result);
  // Depth first, a child's children before the child; a block answering true
  // ends the walk of that list of children only.
  static void visitChildenViewControllers(ViewController& controller, const std::function<bool(ViewController&)>& block);
  static bool isADescendantOfParentViewController(const ViewController& controller, const ViewController& parent);
  static void simulateMemoryWarning(ViewController&) {}
  // ViewController(BWAdditionsHidden).
  static bool hiddenIfEmpty(const ViewController&) { return false; }
};
