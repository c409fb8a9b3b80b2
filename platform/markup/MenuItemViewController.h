// plat::markup::MenuItemViewController: the framework's own screen of a
// menuItem: its title, and its text lines under it, centred.
#pragma once

#include "platform/markup/InterfaceElement.h"
#include "platform/ui/ViewController.h"

namespace plat::markup {

class MenuItemViewController : public ui::ViewController {
  PLAT_UI_CLASS(MenuItemViewController)
 public:
  explicit MenuItemViewController(InterfaceElement element);
  const InterfaceElement& element() const { return element_; }

 protected:
  void viewDidLoad() override;

 private:
  InterfaceElement element_;
};

}  // namespace plat::markup
