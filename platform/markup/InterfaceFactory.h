// plat::markup::InterfaceFactory: makes the screen of each document element.
// An application that sets an extended interface creator is asked first,
// per element (with the screen made for it before, if any); null keeps the
// framework's own screen (MenuItemViewController). Main thread only.
#pragma once

#include <memory>

#include "platform/markup/InterfaceElement.h"

namespace plat::ui {
class ViewController;
}

namespace plat::markup {

class InterfaceCreator {
 public:
  virtual ~InterfaceCreator() = default;
  virtual std::shared_ptr<ui::ViewController> viewControllerForElement(
      const InterfaceElement& element, const std::shared_ptr<ui::ViewController>& existing) = 0;
};

class InterfaceFactory {
 public:
  static InterfaceFactory& shared();

  // Not owned; the creator outlives its registration.
  void setExtendedInterfaceCreator(InterfaceCreator* creator) { creator_ = creator; }
  InterfaceCreator* extendedInterfaceCreator() const { return creator_; }

  std::shared_ptr<ui::ViewController> viewControllerForElement(const InterfaceElement& element,
                                                               const std::shared_ptr<ui::ViewController>& existing);

 private:
  InterfaceCreator* creator_ = nullptr;
};

}  // namespace plat::markup
