// plat::image::ImageContext: the toolkit's image drawing contexts, a stack
// per thread. begin() pushes a context of a size in points, an opaque flag
// and a scale (0: the main screen's); it draws in points with a top-left
// origin, over a bitmap of the size times the scale (rounded up), black when
// opaque, else transparent. The innermost context is the current one;
// imageFromCurrent() takes its pixels as an image at its scale, end() pops it.
// A context belongs to the thread that began it.
//
//   if (ImageContext::begin({10, 10}, false, 0)) {
//     cairo_paint(ImageContext::current());
//     ImageRef image = ImageContext::imageFromCurrent();
//     ImageContext::end();
//   }
#pragma once

#include "platform/image/Geometry.h"
#include "platform/image/Image.h"

typedef struct _cairo cairo_t;  // NOLINT: Cairo's own name

namespace plat::image {

class ImageContext {
 public:
  // False, and nothing pushed, when the size is not positive, the scale is
  // negative or the bitmap cannot be made (over the pixel budget).
  static bool begin(Size size, bool opaque, double scale);
  // The current context's drawing state, or null when this thread has none.
  static cairo_t* current();
  // The current context's scale; 0 without one.
  static double currentScale();
  // A copy of the current context's pixels at its scale; null without one.
  static ImageRef imageFromCurrent();
  // Ends the current context (nothing without one).
  static void end();
  // Ends the current context, handing over its pixels (not copied) as an
  // image of that scale and orientation; null without one.
  static ImageRef takeImageAndEnd(double scale, Orientation orientation = Orientation::kUp);
};

}  // namespace plat::image
