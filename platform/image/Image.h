// plat::image::Image: the toolkit's image, a bitmap with a scale and an
// orientation. Images are immutable and shared (ImageRef); every operation
// that changes pixels makes a new one.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/image/Bitmap.h"
#include "platform/image/Geometry.h"

namespace plat::image {

// The toolkit's orientation numbering.
enum class Orientation : int {
  kUp = 0,
  kDown = 1,
  kLeft = 2,
  kRight = 3,
  kUpMirrored = 4,
  kDownMirrored = 5,
  kLeftMirrored = 6,
  kRightMirrored = 7,
};

// How a view draws an image. A template image is a shape: the showing view
// fills its alpha with its tint colour. Automatic leaves the choice to the
// view; the toolkit's views draw such an image as it is.
enum class RenderingMode : int {
  kAutomatic = 0,
  kAlwaysOriginal = 1,
  kAlwaysTemplate = 2,
};

class Image;
using ImageRef = std::shared_ptr<const Image>;

class Image {
 public:
  Image(Bitmap bitmap, double scale = 1.0, Orientation orientation = Orientation::kUp,
        RenderingMode mode = RenderingMode::kAutomatic);

  static ImageRef make(Bitmap bitmap, double scale = 1.0, Orientation orientation = Orientation::kUp,
                       RenderingMode mode = RenderingMode::kAutomatic) {
    return std::make_shared<const Image>(std::move(bitmap), scale, orientation, mode);
  }

  const Bitmap& bitmap() const { return bitmap_; }
  double scale() const { return scale_; }
  Orientation orientation() const { return orientation_; }
  RenderingMode renderingMode() const { return mode_; }
  // A copy drawn in the mode (the pixels are shared).
  ImageRef imageWithRenderingMode(RenderingMode mode) const;
  int pixelWidth() const { return bitmap_.width(); }
  int pixelHeight() const { return bitmap_.height(); }
  // The size in points: pixels over the scale, width and height exchanged for
  // the sideways orientations.
  Size size() const;

 private:
  Bitmap bitmap_;
  double scale_;
  Orientation orientation_;
  RenderingMode mode_;
};

}  // namespace plat::image
