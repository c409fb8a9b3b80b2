// plat::ui::DisplayLink: the frames of the screen, on the main run loop.
//
// requestFrame() (any change of a layer or view asks for one) arms a
// repeating run-loop timer at 60 frames per second; each tick runs the frame
// handler (the screen's layout, display and finished animations), which
// answers whether animations still run. The timer stops once a frame leaves
// nothing dirty and nothing running, so an idle screen costs nothing. The
// timer reads plat::Clock: under a ManualClock, frames come from advance().
// Main thread.
#pragma once

#include <functional>

namespace plat::ui {

class DisplayLink {
 public:
  static constexpr double kFrameInterval = 1.0 / 60.0;
  // Answers whether another frame is needed (animations running).
  using FrameHandler = std::function<bool()>;

  static void setFrameHandler(FrameHandler handler);
  static void requestFrame();
  // Runs one frame now (what a tick does).
  static void frame();
  // Whether a frame is asked for or the last frame left animations running.
  static bool pending();
  static bool running();
  // Frames run so far.
  static unsigned long frameCount();
};

}  // namespace plat::ui
