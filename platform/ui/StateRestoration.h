// plat::ui::StateRestoration: the window's controllers kept across a
// restart.
//
// save() writes, as a binary property list, the tree of the controllers
// that have a restoration identifier, from the root down through children
// (a navigation stack is its children) and what each presents:
//   {"identifier", "class", "state": {what encodeRestorableState gave},
//    "children": [...], "presented": {...}}
// restore() reads it back onto a root of the same identifier: its state is
// decoded, a saved child found among its children by identifier is restored
// into, and one missing is rebuilt by the factory registered for its class
// (found by name in the class registry; a class without one is skipped and
// logged), then pushed (navigation) or contained and placed, and a saved
// presented controller is presented without animation. A file that is
// missing, unreadable or not such a tree restores nothing, with an error.
// The application saves at quit and at SIGTERM (the platform would save at
// each suspension). Main thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/status/Status.h"
#include "platform/ui/ViewController.h"

namespace plat::ui {

class StateRestoration {
 public:
  // The identifiers from the root down to the controller to make, and its saved state.
  using Factory = std::function<ViewControllerRef(const std::vector<std::string>& identifierPath, const ValueRef& state)>;
  static void registerRestorationClass(const std::string& className, Factory factory);

  static ValueRef encode(ViewController& root);
  static Status save(ViewController& root, const std::string& path);
  static Status restore(ViewController& root, const std::string& path);
  static Status restoreFrom(ViewController& root, const ValueRef& tree);
};

}  // namespace plat::ui
