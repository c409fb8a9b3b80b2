// BWScreenCommands: the named screens on the control socket.
//   show              the names of the screens, sorted
//   show NAME [ARGS]  makes that screen with the arguments and pushes it
//                     on the root's navigation controller (animated)
// The TV screens register themselves here as they arrive; a maker refuses
// arguments it cannot use with an error, and nothing is shown then; a maker
// that presents an alert or sheet itself answers no controller.
// Main thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/status/StatusOr.h"
#include "platform/ui/ViewController.h"
#include "platform/value/Value.h"

class BWScreenCommands {
 public:
  using Maker = std::function<plat::StatusOr<plat::ui::ViewControllerRef>(const std::vector<std::string>& args)>;

  // A later registration of a name replaces the earlier one.
  static void registerScreen(const std::string& name, Maker maker);
  static std::vector<std::string> screenNames();
  // The arguments as the socket carries them: texts only.
  static plat::StatusOr<std::vector<std::string>> parseArguments(const plat::ValueRef& args);
  // The command itself: the sorted names, or the pushed screen's class name.
  static plat::StatusOr<plat::ValueRef> show(const plat::ValueRef& args);
  // Registers "show".
  static void install();
};
