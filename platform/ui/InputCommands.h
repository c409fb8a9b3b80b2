// plat::ui::InputCommands: the remote and the touch screen on the
// application's control socket, served by every program on the toolkit.
//   press BUTTON [hold]  up, down, left, right, select, menu or playpause:
//                        the button's down and up (held: a long press),
//                        through Window::sendPress; answers
//                        {"handled", "focusMoved", "focused"}
//   tap X Y              a touch down and up at the window point
// Arguments arrive as the socket carries them: anything that is not what
// the usage says is refused with it, and nothing happens.
#pragma once

#include "platform/image/Geometry.h"
#include "platform/status/StatusOr.h"
#include "platform/ui/Press.h"
#include "platform/value/Value.h"

namespace plat::ui {

class InputCommands {
 public:
  // Registers the commands for every control server of the process.
  static void install();

  static StatusOr<Press> parsePress(const ValueRef& args);
  // A point of finite coordinates within a million points of the origin.
  static StatusOr<image::Point> parseTap(const ValueRef& args);
  // What a press did, as `press` answers.
  static ValueRef pressOnMainWindow(const Press& press);
};

}  // namespace plat::ui
