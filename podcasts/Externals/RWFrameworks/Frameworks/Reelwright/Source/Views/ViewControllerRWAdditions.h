// ViewController(RWAdditions): the library's answers about a view
// controller. backdropGroupName: the name that groups the backdrops of one
// screen hierarchy, so they blur alike; the outermost ancestor's (through
// parents) names the group, and the first answer is kept on the controller.
// Main thread.
#pragma once

#include <string>

#include "platform/ui/ViewController.h"

class ViewControllerRWAdditions {
 public:
  static std::string backdropGroupName(plat::ui::ViewController& controller);
};
