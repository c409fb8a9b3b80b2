/*
 * Hands out screens from one process-wide factory: the registered creator's answer comes first,
 * then the existing screen, then a new MenuItemViewController.
 */
#include "platform/markup/InterfaceFactory.h"

#include "platform/markup/MenuItemViewController.h"

namespace plat::markup {

InterfaceFactory& InterfaceFactory::shared() {
  // Allocated once and never destroyed, so references to it hold until the process ends.
  static InterfaceFactory& factory = *new InterfaceFactory();
  return factory;
}

std::shared_ptr<ui::ViewController> InterfaceFactory::viewControllerForElement(
    const InterfaceElement& element, const std::shared_ptr<ui::ViewController>& existing) {
  if (creator_)
    if (auto made = creator_->viewControllerForElement(element, existing)) return made;
  if (existing) return existing;
  return std::make_shared<MenuItemViewController>(element);
}

}  // namespace plat::markup
