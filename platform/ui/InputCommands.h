// plat::ui::InputCommands: the remote and the touch screen on the
// application's control socket, served by every program on the toolkit.
//   press BUTTON [hold]  up, down, left, right, select, menu or playpause:
//                        the button's down and up (held: a long press),
//                        through Window::sendPress; answers
//                        {"handled", "focusMoved", "focused"}
//   tap X Y              a touch down and up at the window point
//   drag X1 Y1 X2 Y2 [MS] a touch from the first point to the second, moving
//                        over MS milliseconds (0 to 10000, default 0) at the
//                        display's rate; answered once it ended
//   type [TEXT]          the text into the first responder (a text field
//                        being edited). A secure field takes no TEXT from
//                        the command line: without TEXT the client reads the
//                        text at its terminal, echo off, and sends it marked
//                        so; the socket carries ["argv"|"terminal", TEXT]
// Arguments arrive as the socket carries them: anything that is not what
// the usage says is refused with it, and nothing happens.
#pragma once

#include <cstdint>
#include <string>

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
  struct Drag {
    image::Point from, to;
    int64_t milliseconds = 0;
  };
  static StatusOr<Drag> parseDrag(const ValueRef& args);
  struct Typed {
    bool fromTerminal = false;
    std::string text;
  };
  static StatusOr<Typed> parseType(const ValueRef& args);
  // The client's side of type (before the client runs).
  static void installClient();
  // What a press did, as `press` answers.
  static ValueRef pressOnMainWindow(const Press& press);
};

}  // namespace plat::ui
