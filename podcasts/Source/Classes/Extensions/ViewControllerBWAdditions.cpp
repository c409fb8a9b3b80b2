/*
 * Answers questions about controllers by following the links they hold: the chain of presented
 * controllers, the window's root and the lists of children. The description, the visit and the
 * descendant test recurse over children, the first two on a copy of each list. Controllers are
 * returned as raw pointers that carry no ownership, so a caller must not rely on them to keep a
 * controller alive.
 */
#include "podcasts/Source/Classes/Extensions/ViewControllerBWAdditions.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/text/Format.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

using plat::ui::ViewController;

bool ViewControllerBWAdditions::bw_isVisible(ViewController& controller) {
  // The loaded test comes first, so view() is not called on a controller whose view is not loaded.
  return controller.isViewLoaded() && controller.view()->window() != nullptr;
}

ViewController* ViewControllerBWAdditions::bw_topViewController(ViewController* controller) {
  if (!controller) return nullptr;
  while (controller->presentedViewController()) controller = controller->presentedViewController();
  return controller;
}

ViewController* ViewControllerBWAdditions::bw_rootViewController() {
  const auto& window = plat::ui::Screen::main().window();
  return window ? window->rootViewController().get() : nullptr;
}

std::string ViewControllerBWAdditions::recursiveDescription(ViewController& controller) {
  std::string result;
  return _recursiveDescriptionWithLevel(controller, 0, result);
}

std::string& ViewControllerBWAdditions::_recursiveDescriptionWithLevel(ViewController& controller, size_t level,
                                                                       std::string& result) {
  // Built once and never freed: 32 repeats of 3 characters, 96 in all. Level 2 takes the first 6,
  // and beyond level 32 the indent stops growing.
  static const std::string& indent = *[] {
    auto* s = new std::string();
    for (int i = 0; i < 32; ++i) *s += "\t|\t";
    return s;
  }();
  result += indent.substr(0, std::min(indent.size(), 3 * level));
  const std::string& sri = controller.restorationIdentifier();
  // The format language has no %p: the address is written by the C library.
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(&controller));
  result += plat::text::format("(%@) [SRI:%@] %@\n", address, sri.empty() ? std::string("nil") : sri,
                               controller.className());
  for (const auto& child : std::vector(controller.childViewControllers()))
    _recursiveDescriptionWithLevel(*child, level + 1, result);
  return result;
}

void ViewControllerBWAdditions::visitChildenViewControllers(ViewController& controller,
                                                           const std::function<bool(ViewController&)>& block) {
  // The copy keeps the loop valid when the block adds or removes children of this controller.
  for (const auto& child : std::vector(controller.childViewControllers())) {
    // The recursion reports nothing back, so an answer of true further down cannot stop this loop.
    visitChildenViewControllers(*child, block);
    if (block(*child)) return;
  }
}

// Compares addresses at each depth below the parent; a controller is not its own descendant, as
// only children are compared.
bool ViewControllerBWAdditions::isADescendantOfParentViewController(const ViewController& controller,
                                                                    const ViewController& parent) {
  for (const auto& child : parent.childViewControllers())
    if (child.get() == &controller || isADescendantOfParentViewController(controller, *child)) return true;
  return false;
}
