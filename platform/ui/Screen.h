// plat::ui::Screen: the main screen, 1920 x 1080 points (plat::device's
// answers) at the device's scale, with one window filling it, headless.
//
// Each display-link frame runs, in order: the view-animation completions
// due, the ends of finished layer animations (their completions), then
// layout from the window down. Pixels are made only when asked
// (snapshot()). idle() holds when no frame is asked for, no animation runs,
// no completion waits and no view needs layout. Main thread.
//
//   auto& screen = plat::ui::Screen::main();
//   screen.window()->addSubview(label);
//   auto png = screen.snapshotPng();
#pragma once

#include <memory>
#include <vector>

#include "platform/image/Bitmap.h"
#include "platform/status/StatusOr.h"
#include "platform/ui/Window.h"

namespace plat::ui {

class Screen {
 public:
  static Screen& main();

  image::Rect bounds() const { return bounds_; }
  double scale() const { return scale_; }
  const std::shared_ptr<Window>& window() const { return window_; }

  // One frame; true while animations run.
  bool frame();
  bool idle() const;

  // The frame at the screen's scale, over black.
  StatusOr<image::Bitmap> snapshot() const;
  StatusOr<std::vector<uint8_t>> snapshotPng() const;
  // The window's tree as the `dump` command gives it.
  ValueRef dump() const;
  // The accessibility elements in reading order and the notices recorded.
  ValueRef accessibilityReport() const;
  // The elements in reading order: depth first, an object's elements (or,
  // keeping none, its subviews) in order.
  std::vector<std::shared_ptr<Responder>> accessibilityElements() const;

 private:
  Screen();
  image::Rect bounds_;
  double scale_ = 1;
  std::shared_ptr<Window> window_;
};

}  // namespace plat::ui
