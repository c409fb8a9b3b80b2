/*
 * Reads the platform's status bar frame on each call and reduces it to one height.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ApplicationRWAdditions.h"

#include <algorithm>

#include "platform/ui/StatusBar.h"

double ApplicationRWAdditions::statusBarHeight() {
  const plat::image::Rect frame = plat::ui::StatusBar::frame();
  if (frame.origin.x == 0 && frame.origin.y == 0 && frame.size.width == 0 && frame.size.height == 0) return 20;
  // The smaller side is the bar's thickness whichever way it lies: 1024 by 20 and 20 by 1024 both
  // give 20.
  return std::min(frame.size.width, frame.size.height);
}
