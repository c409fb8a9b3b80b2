// Image view additions of RWTVSupport: the growth of an artwork while the
// focus is on a view around it. A grown artwork keeps its bounds and centre
// and takes a scale, so its frame is the focused frame and its image is
// drawn larger, as the focus lift of the TV tiles wants; the same growth
// keeps the grid's rows and its headers clear of a focused tile. Main thread.
#pragma once

#include "platform/image/Geometry.h"

namespace plat::ui {
class ImageView;
}  // namespace plat::ui

// How far a focused artwork grows on each side, in points: one value for
// the tiles' focused frame, the grid's row spacing and the headers' avoidance.
inline constexpr double kRWImageViewFocusedDimensionIncreaseDividedByTwo = 22;

class ImageViewRWTVAdditions {
 public:
  // The frame the view takes while grown: its frame without growth, wider and
  // taller by the growth on every side.
  static plat::image::Rect rw_focusedFrame(const plat::ui::ImageView& view);
  // Grows the view to its focused frame or back (inside an animation, it animates).
  static void rw_setFocusedGrowth(plat::ui::ImageView& view, bool grown);
  static bool rw_isFocusedGrowth(const plat::ui::ImageView& view);
};
