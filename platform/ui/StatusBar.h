// plat::ui::StatusBar: the toolkit's status bar, as far as the programs ask.
// The TV interface shows none, so its frame is the zero rectangle.
#pragma once

#include "platform/image/Geometry.h"

namespace plat::ui {

class StatusBar {
 public:
  // The status bar's frame in screen points; zero when there is no bar.
  static image::Rect frame();
};

}  // namespace plat::ui
